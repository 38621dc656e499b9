#pragma once
// A virtual X display of a test's own, and the user's hands on it: finding windows, moving
// the pointer and clicking at window coordinates, and taking screenshots.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"

namespace e2e {

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// An RGB colour read back from a screenshot.
struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
};

// Pixels of a screen area, row by row.
struct Capture {
    int width = 0;
    int height = 0;
    std::string rgb;  // 3 bytes a pixel

    Rgb At(int x, int y) const;
    // How many pixels of the rectangle (capture pixels) are close to colour: each channel
    // within tolerance.
    int CountNear(int left, int top, int right, int bottom, Rgb colour, int tolerance) const;
    // The mean difference per pixel (all channels) from another capture of the same size,
    // over a rectangle of both; a large value when the sizes differ.
    int MeanDifference(const Capture& other, int left, int top, int right, int bottom) const;
};

class VirtualDisplay {
  public:
    // Starts Xvfb on a display number it picks itself, with a screen of that size. Check
    // Started().
    explicit VirtualDisplay(int width = 1280, int height = 800);
    ~VirtualDisplay();

    bool Started() const { return !display_.empty(); }
    // ":N"
    const std::string& Name() const { return display_; }
    Environment Env() const { return {{"DISPLAY", display_}}; }

    // The id of a mapped window whose title is exactly title, waiting up to limit.
    std::optional<std::string> FindWindow(const std::string& title,
                                          std::chrono::milliseconds limit);
    // Whether a window with that title is mapped now.
    bool WindowShown(const std::string& title);
    std::optional<WindowGeometry> Geometry(const std::string& window);
    // Where a mapped window of exactly that size is (untitled windows such as dialogs).
    std::optional<WindowGeometry> FindWindowBySize(int width, int height,
                                                   std::chrono::milliseconds limit);

    // Moves the pointer to a point of the screen and presses and releases button 1.
    bool ClickAt(int screenX, int screenY);
    // Two clicks of button 1 at a point of the screen, as fast as a hand can make them: the
    // second reaches the window before it has drawn what the first changed.
    bool DoubleClickAt(int screenX, int screenY);
    // Presses button 1 at one point of the screen, moves the pointer to another in steps and
    // releases it there.
    bool DragFrom(int screenX, int screenY, int toX, int toY);
    // Types text on the keyboard into the window that has the focus.
    bool Type(const std::string& text);

    // Opens a window of another program (xmessage) over the area, raised and focused, as when
    // the user works in another program; false when it does not show.
    bool CoverWith(const WindowGeometry& area);
    // The window that has the keyboard focus.
    std::optional<std::string> FocusedWindow();
    // Ids of the mapped windows whose title is exactly title.
    std::vector<std::string> WindowsTitled(const std::string& title);

    // Saves the screen's area as a PNG.
    bool Screenshot(const std::string& file, const WindowGeometry& area);
    // The screen's area as it shows now.
    std::optional<Capture> Grab(const WindowGeometry& area);

  private:
    std::optional<std::string> Tool(const std::vector<std::string>& argv);

    ChildProcess server_;
    ChildProcess cover_;
    std::string display_;
};

}  // namespace e2e
