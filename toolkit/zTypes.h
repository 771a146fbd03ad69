// Value types and events of the window toolkit layer.
#pragma once

#include <cstdint>
#include <string>

// Growable text. A std::string that also converts to a C string, as the program's
// code hands it to the C-style readers.
class zString : public std::string {
public:
    using std::string::string;
    zString() = default;
    zString(const std::string& s) : std::string(s) {}
    zString(std::string&& s) : std::string(std::move(s)) {}
    operator const char*() const { return c_str(); }
};

// Red, green, blue bytes and a fourth byte that is always 0.
struct zColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t zero = 0;
    constexpr zColor() = default;
    constexpr zColor(std::uint8_t r, std::uint8_t g, std::uint8_t b) : red(r), green(g), blue(b) {}
    friend constexpr bool operator==(const zColor&, const zColor&) = default;
};

struct zRect {
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t right = 0;
    std::int16_t bottom = 0;
    std::int16_t width() const { return static_cast<std::int16_t>(right - left); }
    std::int16_t height() const { return static_cast<std::int16_t>(bottom - top); }
};

struct zPoint {
    std::int16_t x = 0;
    std::int16_t y = 0;
};

struct zDimension {
    int width = 0;
    int height = 0;
};

// Names a resource the program builds in code (menus, icons).
struct zResId {
    int id;
    explicit zResId(int i) : id(i) {}
};

class zEvent {
public:
    virtual ~zEvent() = default;
};

// A menu command; its handler is bound to its id.
class zCommandEvt : public zEvent {};

class zMouseMoveEvt : public zEvent {
public:
    explicit zMouseMoveEvt(zPoint p) : pos_(p) {}
    zPoint pos() const { return pos_; }

private:
    zPoint pos_;
};

class zMouseClickEvt : public zEvent {
public:
    zMouseClickEvt(zPoint p, int button) : pos_(p), button_(button) {}
    zPoint pos() const { return pos_; }
    int button() const { return button_; }

private:
    zPoint pos_;
    int button_;
};

class zDrawEvt : public zEvent {};

class zSizeEvt : public zEvent {
public:
    zSizeEvt(int w, int h) : width_(w), height_(h) {}
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_;
    int height_;
};
