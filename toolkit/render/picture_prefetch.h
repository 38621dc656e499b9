#pragma once
// Pictures read ahead on other threads. A large picture at 2x takes tens of milliseconds to
// decode, and the first frame needs several: read side by side while the UI thread lays out
// and measures, they are ready, or nearly, when the frame is drawn. The renderers take them
// from here before reading a picture themselves. UI thread only; the reading threads touch
// only the loader and what it returns.
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/base/display_scale.h"

namespace toolkit {

class CPicturePrefetch {
  public:
    using Loader = std::function<std::optional<PixelImage>(std::string_view)>;

    CPicturePrefetch() = default;
    CPicturePrefetch(const CPicturePrefetch&) = delete;
    CPicturePrefetch& operator=(const CPicturePrefetch&) = delete;
    // Waits for reads still running: their threads use the loader.
    ~CPicturePrefetch();

    // Starts reading each reference, for a display scale, that is neither started yet nor
    // `loaded` already. References are told apart without regard to case.
    void Start(const Loader& load, const std::vector<std::string>& references, double scale,
               const std::function<bool(const std::string& key)>& loaded);
    // The picture for a reference at a display scale: the read started for it (waited for if
    // it is still running), or, when none was, read now.
    std::optional<ScaledPicture> TakeOrLoad(const Loader& load, const std::string& reference,
                                            double scale);

  private:
    std::map<std::string, std::future<std::optional<ScaledPicture>>> pending_;
};

}  // namespace toolkit
