/*
 * Runs a private X server and drives it from outside with command line tools: xdotool finds
 * windows and plays the mouse and keyboard, and import takes pictures of the root window. The
 * constructor learns the display number from the server, and every later action goes through Tool,
 * which starts one short process with the environment from Env. Screen coordinates are used
 * throughout, so a WindowGeometry can be passed on to cover or capture that area. Grab returns raw
 * pixels as a Capture, whose methods count colours and compare pictures.
 */
#include "tests/e2e/desktop.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace e2e {

// Nothing is thrown on failure: display_ is simply left unset by this constructor when the pipe,
// the start or the read gives no number.
VirtualDisplay::VirtualDisplay(int width, int height) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    // -displayfd: Xvfb picks a free display number and writes it once it accepts clients.
    const bool started =
        server_.Start({"Xvfb", "-displayfd", "3", "-screen", "0",
                       std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                       "tcp", "-noreset", "+extension", "Composite"},
                      {}, "", fds[1]);
    ::close(fds[1]);
    if (!started) {
        ::close(fds[0]);
        return;
    }
    // The write end is closed on this side by now, so a server that dies early makes read return 0
    // instead of leaving it waiting. An answer of "99" and a newline becomes ":99".
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char c = 0;
    while (std::chrono::steady_clock::now() < end && ::read(fds[0], &c, 1) == 1 && c != '\n') {
        number.push_back(c);
    }
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    server_.Stop(std::chrono::seconds(2));
}

std::optional<std::string> VirtualDisplay::Tool(const std::vector<std::string>& argv) {
    // Each call is bounded by RunAndRead's default limit. Nothing comes back on a non-zero exit,
    // while success without output gives an empty string; callers that search treat both as not
    // found.
    return RunAndRead(argv, Env());
}

std::optional<std::string> VirtualDisplay::FindWindow(const std::string& title,
                                                      std::chrono::milliseconds limit) {
    std::optional<std::string> found;
    WaitFor(
        [&] {
            // The title is used as a regular expression. The anchors keep "Save" from matching
            // "Save as", but special characters in a title keep their pattern meaning.
            const auto out =
                Tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
            if (!out || out->empty()) return false;
            // xdotool prints one window id per line; with several matches the first is taken.
            found = out->substr(0, out->find('\n'));
            return true;
        },
        limit, std::chrono::milliseconds(100));
    return found;
}

bool VirtualDisplay::WindowShown(const std::string& title) {
    const auto out = Tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    return out && !out->empty();
}

std::optional<WindowGeometry> VirtualDisplay::Geometry(const std::string& window) {
    const auto out = Tool({"xdotool", "getwindowgeometry", "--shell", window});
    if (!out) return std::nullopt;
    WindowGeometry g;
    std::istringstream lines(*out);
    std::string line;
    // Each of the four values must turn up once. Other lines of the output match no pattern, and a
    // partial answer is refused rather than returned with default fields.
    int seen = 0;
    while (std::getline(lines, line)) {
        int value = 0;
        if (std::sscanf(line.c_str(), "X=%d", &value) == 1) g.x = value, ++seen;
        if (std::sscanf(line.c_str(), "Y=%d", &value) == 1) g.y = value, ++seen;
        if (std::sscanf(line.c_str(), "WIDTH=%d", &value) == 1) g.width = value, ++seen;
        if (std::sscanf(line.c_str(), "HEIGHT=%d", &value) == 1) g.height = value, ++seen;
    }
    if (seen != 4) return std::nullopt;
    return g;
}

std::optional<WindowGeometry> VirtualDisplay::FindWindowBySize(int width, int height,
                                                               std::chrono::milliseconds limit) {
    std::optional<WindowGeometry> found;
    WaitFor(
        [&] {
            // The pattern "." accepts any non-empty class, so size alone decides. A window that
            // closes between the search and the Geometry call yields nothing and is passed over.
            const auto out = Tool({"xdotool", "search", "--onlyvisible", "--class", "."});
            if (!out) return false;
            std::istringstream ids(*out);
            std::string id;
            while (std::getline(ids, id)) {
                const auto g = Geometry(id);
                if (g && g->width == width && g->height == height) {
                    found = g;
                    return true;
                }
            }
            return false;
        },
        limit, std::chrono::milliseconds(100));
    return found;
}

bool VirtualDisplay::ClickAt(int screenX, int screenY) {
    // The move is its own step so the window sees the pointer arrive (hover) before the
    // press. No --sync: it would wait for ever when the pointer is already there.
    if (!Tool({"xdotool", "mousemove", std::to_string(screenX), std::to_string(screenY)})) {
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return Tool({"xdotool", "click", "1"}).has_value();
}

bool VirtualDisplay::CoverWith(const WindowGeometry& area) {
    // The cover reaches 20 pixels past each side: an area of 300x200 at 100,50 gives
    // 340x240+80+30. Near the left or top edge the offset stops at 0, and the extra width or
    // height then falls on the far side.
    const std::string geometry =
        std::to_string(area.width + 40) + "x" + std::to_string(area.height + 40) + "+" +
        std::to_string(std::max(0, area.x - 20)) + "+" + std::to_string(std::max(0, area.y - 20));
    if (!cover_.Start({"xmessage", "-geometry", geometry, "-title", "kelvane-cover", "cover"},
                      Env(), "", -1, true)) {
        return false;
    }
    // The window has to be visible before it can be raised and focused, and --sync then waits for
    // the focus to arrive. The cover stays up after this returns.
    const std::optional<std::string> window = FindWindow("kelvane-cover", std::chrono::seconds(10));
    if (!window) return false;
    return Tool({"xdotool", "windowraise", *window, "windowfocus", "--sync", *window}).has_value();
}

std::optional<std::string> VirtualDisplay::FocusedWindow() {
    // With -f the window that really has the focus is reported, even if it has no class; without
    // it xdotool would climb to a parent that has one.
    const std::optional<std::string> out = Tool({"xdotool", "getwindowfocus", "-f"});
    if (!out) return std::nullopt;
    return out->substr(0, out->find('\n'));
}

std::vector<std::string> VirtualDisplay::WindowsTitled(const std::string& title) {
    std::vector<std::string> ids;
    // A failed search gives an empty list, the same as no match.
    const auto out = Tool({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"});
    std::istringstream lines(out.value_or(""));
    std::string id;
    while (std::getline(lines, id)) {
        if (!id.empty()) ids.push_back(id);
    }
    return ids;
}

bool VirtualDisplay::DoubleClickAt(int screenX, int screenY) {
    if (!Tool({"xdotool", "mousemove", std::to_string(screenX), std::to_string(screenY)})) {
        return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    // One xdotool call makes both clicks, 1 ms apart; two calls would add a process start between
    // them and could miss the double-click time.
    return Tool({"xdotool", "click", "--repeat", "2", "--delay", "1", "1"}).has_value();
}

bool VirtualDisplay::DragFrom(int screenX, int screenY, int toX, int toY) {
    auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(80)); };
    if (!Tool({"xdotool", "mousemove", std::to_string(screenX), std::to_string(screenY)}))
        return false;
    pause();
    if (!Tool({"xdotool", "mousedown", "1"})) return false;
    pause();
    bool ok = true;
    for (int step = 1; step <= 5 && ok; ++step) {
        // Multiplying before dividing makes the fifth step land exactly on the target: from 10 to
        // 17 the pointer visits 11, 12, 14, 15 and 17.
        ok = Tool({"xdotool", "mousemove", std::to_string(screenX + (toX - screenX) * step / 5),
                   std::to_string(screenY + (toY - screenY) * step / 5)})
                 .has_value();
        pause();
    }
    // The button is released even when a move failed, so it does not stay pressed for later
    // actions; the failure is still reported through ok.
    return Tool({"xdotool", "mouseup", "1"}).has_value() && ok;
}

bool VirtualDisplay::Type(const std::string& text) {
    // The text goes to whichever window has the focus. The "--" lets it begin with a dash without
    // being read as an option.
    return Tool({"xdotool", "type", "--delay", "30", "--", text}).has_value();
}

namespace {
// Builds the WxH+X+Y form that import's crop takes, such as 300x200+10+20.
std::string CropGeometry(const WindowGeometry& a) {
    return std::to_string(a.width) + "x" + std::to_string(a.height) + "+" + std::to_string(a.x) +
           "+" + std::to_string(a.y);
}
}  // namespace

bool VirtualDisplay::Screenshot(const std::string& file, const WindowGeometry& area) {
    return Tool({"import", "-window", "root", "-crop", CropGeometry(area), "+repage", file})
        .has_value();
}

std::optional<Capture> VirtualDisplay::Grab(const WindowGeometry& area) {
    const auto out = Tool({"import", "-window", "root", "-crop", CropGeometry(area), "+repage",
                           "-depth", "8", "rgb:-"});
    // The raw format has no header, just three bytes per pixel, so 300x200 must give 180000 bytes.
    // An area that runs off the screen is cropped smaller and fails this check.
    if (!out || out->size() != static_cast<size_t>(area.width) * area.height * 3) {
        return std::nullopt;
    }
    return Capture{area.width, area.height, *out};
}

Rgb Capture::At(int x, int y) const {
    // No real channel is negative, so -1 marks a point outside the picture.
    if (x < 0 || y < 0 || x >= width || y >= height) return {-1, -1, -1};
    const size_t at = (static_cast<size_t>(y) * width + x) * 3;
    // Rows follow each other without padding: at width 10, point 2,1 starts at byte 36. The cast
    // matters where char is signed, since 255 would otherwise read as -1.
    return {static_cast<unsigned char>(rgb[at]), static_cast<unsigned char>(rgb[at + 1]),
            static_cast<unsigned char>(rgb[at + 2])};
}

// The right and bottom edges are exclusive, and each channel must be within the tolerance on its
// own: 100 with tolerance 10 accepts 90 to 110.
int Capture::CountNear(int left, int top, int right, int bottom, Rgb colour, int tolerance) const {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const Rgb c = At(x, y);
            if (std::abs(c.r - colour.r) <= tolerance && std::abs(c.g - colour.g) <= tolerance &&
                std::abs(c.b - colour.b) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

int Capture::MeanDifference(const Capture& other, int left, int top, int right, int bottom) const {
    if (width != other.width || height != other.height || left < 0 || top < 0 || right > width ||
        bottom > height || left >= right || top >= bottom) {
        // 765 is 3 * 255, the largest difference a pixel can have, so pictures that cannot be
        // compared count as entirely different. The check also rules out an empty area, which
        // would divide by zero below.
        return 765;
    }
    long long diff = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const Rgb p = At(x, y);
            const Rgb q = other.At(x, y);
            diff += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    }
    // The division drops the fraction: one pixel off by 90 in a 10x10 area gives 0, so small
    // changes call for a tight rectangle.
    return static_cast<int>(diff / (static_cast<long long>(right - left) * (bottom - top)));
}

}  // namespace e2e
