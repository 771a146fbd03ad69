// The legacy formats as Qt image handlers, in a plugin built into the program:
// read through QImageReader like PNG and BMP, so Qt's allocation limit applies
// to them too; they are decoded whole and scaled after (the handler offers the
// size, not reduced reading). Their format names are the program's own
// ("korval-pcx", ...), so that another plugin that reads Targa or PCX never
// takes a file the picture library has told apart and named.
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QVariant>

#include "imagelib/Decode.h"

namespace {

using imagelib::Legacy;

// The format of the device's bytes, told by content alone (Targa only by its
// version 2 footer); the device's position is kept.
Legacy ContentFormat(QIODevice* device) {
    if (device == nullptr || device->isSequential() || !device->isReadable()) return Legacy::None;
    const qint64 pos = device->pos();
    unsigned char head[16] = {0}, tail[18] = {0};
    const qint64 n = device->peek(reinterpret_cast<char*>(head), sizeof head);
    qint64 tailN = 0;
    if (device->size() - pos >= static_cast<qint64>(sizeof tail) && device->seek(device->size() - 18)) {
        tailN = device->read(reinterpret_cast<char*>(tail), sizeof tail);
    }
    device->seek(pos);
    return imagelib::LegacyFormat(std::string(), head, n > 0 ? static_cast<std::size_t>(n) : 0, tail,
                                  tailN > 0 ? static_cast<std::size_t>(tailN) : 0);
}

class LegacyHandler : public QImageIOHandler {
public:
    explicit LegacyHandler(Legacy format) : format_(format) {}

    // The signature of its format; for Targa, named by the caller, a header
    // that could be one.
    bool canRead() const override {
        QIODevice* d = device();
        if (d == nullptr || d->isSequential() || !d->isReadable()) return false;
        unsigned char head[16] = {0};
        const qint64 n = d->peek(reinterpret_cast<char*>(head), sizeof head);
        if (n <= 0) return false;
        const std::string name = format_ == Legacy::Tga ? "picture.tga" : "";
        return imagelib::LegacyFormat(name, head, static_cast<std::size_t>(n), nullptr, 0) == format_;
    }

    bool read(QImage* image) override {
        if (!canRead()) return false;
        imagelib::Reader r(device());
        QImage img;
        if (imagelib::DecodeLegacy(format_, r, img) != imagelib::Result::Ok) return false;
        *image = std::move(img);
        return true;
    }

    bool supportsOption(ImageOption option) const override { return option == Size; }

    QVariant option(ImageOption option) const override {
        QIODevice* d = device();
        if (option != Size || d == nullptr || d->isSequential()) return {};
        const qint64 pos = d->pos();
        QSize size;
        {
            imagelib::Reader r(d);
            size = imagelib::LegacySize(format_, r);
        }
        d->seek(pos);
        return size;
    }

private:
    Legacy format_;
};

}  // namespace

class KorvalLegacyImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "LegacyPlugin.json")

public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override {
        if (!format.isEmpty()) return imagelib::LegacyFromKey(format) != Legacy::None ? CanRead : Capabilities();
        return ContentFormat(device) != Legacy::None ? CanRead : Capabilities();
    }

    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override {
        const Legacy f = format.isEmpty() ? ContentFormat(device) : imagelib::LegacyFromKey(format);
        if (f == Legacy::None) return nullptr;
        auto* handler = new LegacyHandler(f);
        handler->setDevice(device);
        handler->setFormat(imagelib::LegacyKey(f));
        return handler;
    }
};

#include "LegacyPlugin.moc"
