/*
 * Loads pictures on threads of their own and hands each result over once. Start files a future in
 * pending_ under the lower-cased reference; TakeOrLoad removes it by the same key, or loads on the
 * calling thread when there is none.
 */
#include "toolkit/render/picture_prefetch.h"

#include "toolkit/base/text_util.h"

namespace toolkit {

CPicturePrefetch::~CPicturePrefetch() {
    for (auto& [key, read] : pending_)
        if (read.valid()) read.wait();
}

void CPicturePrefetch::Start(const Loader& load, const std::vector<std::string>& references,
                             double scale,
                             const std::function<bool(const std::string& key)>& loaded) {
    if (!load) return;
    for (const std::string& reference : references) {
        std::string key = ToLowerAscii(reference);
        // "A.png" and "a.png" in one list give one read.
        if (pending_.count(key) || loaded(key)) continue;
        try {
            // The lambda holds copies, since the thread can outlive this call's arguments.
            pending_[key] = std::async(std::launch::async, [load, reference, scale] {
                return LoadPictureFor(load, reference, scale);
            });
        } catch (const std::system_error&) {
            // No thread to be had: the renderer reads the picture itself when it draws it.
            pending_.erase(key);
            return;
        }
    }
}

std::optional<ScaledPicture> CPicturePrefetch::TakeOrLoad(const Loader& load,
                                                          const std::string& reference,
                                                          double scale) {
    auto it = pending_.find(ToLowerAscii(reference));
    if (it == pending_.end()) return LoadPictureFor(load, reference, scale);
    std::optional<ScaledPicture> picture = it->second.get();
    // A future yields its value once; a later call loads anew.
    pending_.erase(it);
    return picture;
}

}  // namespace toolkit
