// The picture library: decodes picture files into a table of pictures named by
// 16-bit handles, draws them fitted into a rectangle, and makes thumbnails.
// Every failure is a negative result; every call accepts and ignores a
// negative or unknown handle.
//
// Its seven calls carry the names and arguments the viewer's code calls them
// by (IMG_*); each library is an object of its own, with its own pictures and
// thumbnails: a pane owns one for its life, so its pictures live and die with
// it, and two panes never share one. There is no process-wide library.
#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>
#include <memory>
#include <vector>

#include "toolkit/Gdi.h"

class PicturePreparer;

class PictureLibrary {
public:
    PictureLibrary();
    // Releases its pictures and thumbnails.
    ~PictureLibrary();
    PictureLibrary(const PictureLibrary&) = delete;
    PictureLibrary& operator=(const PictureLibrary&) = delete;

    // Reads and decodes a picture file; a handle of 0 or more, or negative.
    std::int16_t IMG_DECOMPRESS_BITMAP(const char* fileName);
    std::int16_t IMG_DELETE_BITMAP(std::int16_t hdib);
    // Nothing to set up on a true-colour surface; checks the handle.
    std::int16_t IMG_BITMAP_PALETTE(std::int16_t hdib, HDC dc) const;
    // 100 draws the picture as decoded; other values bend its tones by 100 / gamma.
    std::int16_t IMG_SET_GAMMA(std::int16_t hdib, std::int16_t gamma);
    // Draws the picture fitted into the rectangle, aspect kept, centred, the rest white.
    std::int16_t IMG_DISPLAY_BITMAP(std::int16_t hdib, HDC dc, std::int16_t x, std::int16_t y, std::int16_t width,
                                    std::int16_t height) const;
    // A device bitmap of exactly width x height with the picture fitted
    // inside, centred on white: a thumbnail, held by this library until
    // DeleteThumbnail. The picture's content is kept, so that the thumbnail
    // can be fitted again into another size.
    std::int16_t IMG_DIB_TO_DDB(std::int16_t hdib, std::int16_t width, std::int16_t height);
    // Draws a thumbnail with its top left at (x, y).
    std::int16_t IMG_DISPLAY_DDB(std::int16_t hddb, HDC dc, std::int16_t x, std::int16_t y) const;
    // Frees a thumbnail: 1 when it was one, else 0.
    int DeleteThumbnail(std::int16_t hddb);
    // Fits a thumbnail's content again into width x height logical pixels.
    void RefitThumbnail(std::int16_t hddb, int width, int height);
    // A thumbnail's pixels, or null.
    const QImage* Thumbnail(std::int16_t hddb) const;
    // Thumbnails held now.
    int thumbnailCount() const;

    // The size a picture is drawn at (the picture area, in device pixels):
    // a picture is kept no larger, and a JPEG decoded at a reduced scale. An
    // empty size keeps pictures whole. ratio is the device pixels of a
    // logical pixel: a picture is kept at a whole number of them, and
    // thumbnails are made at it.
    void setDisplaySize(int width, int height, int ratio = 1);
    // After the display grew: reads a reduced picture again at the new size.
    // 1 when it did, 0 when the kept picture serves, negative for no picture.
    std::int16_t fitDisplay(std::int16_t hdib);
    // For a larger view of one picture (width x height device pixels): the
    // kept copy is put aside and the picture read again at that size where
    // it is larger. 1 when it read, 0 when the kept copy serves.
    std::int16_t enlarge(std::int16_t hdib, int width, int height);
    // The larger view ended: the copy put aside is the kept one again.
    std::int16_t endEnlarged(std::int16_t hdib);
    // The size a picture is kept at.
    QSize keptSize(std::int16_t hdib) const;
    // Pictures held now.
    int loadedCount() const;

    // Decodes the file on a thread of its own at the display size, for a
    // decompress of the same name that may follow; supersedes what an
    // earlier call asked for and is not done (PicturePreparer).
    void prepare(const char* fileName);
    // Drops the preparing asked for and not done.
    void cancelPrepare();
    // The preparer, made by the first prepare; null before.
    PicturePreparer* preparer() const { return preparer_.get(); }
    // Decodes decompress, fitDisplay and enlarge ran on the caller's thread
    // (a picture taken from the preparer is not one).
    int callerDecodes() const { return callerDecodes_; }

private:
    struct Picture;
    Picture* lookup(std::int16_t h) const;
    // Reads the picture again at the size it is shown at in show, when that
    // is larger than the size kept: 1 when it did, else 0.
    std::int16_t readAgainIfLarger(Picture& pic, QSize show);

    std::vector<std::unique_ptr<Picture>> table_;
    QSize display_;
    int ratio_ = 1;          // device pixels per logical pixel of the pane
    int callerDecodes_ = 0;
    struct Thumb;
    std::vector<std::unique_ptr<Thumb>> thumbs_;
    std::unique_ptr<PicturePreparer> preparer_;  // ended before the pictures
};
