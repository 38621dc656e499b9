#pragma once
// A bar drawn as a track skin with a fill skin over the done part.
#include "toolkit/model/control.h"

namespace toolkit {

class CProgressBar : public CControl {
  public:
    CProgressBar() : CControl("progress") {}

    // The attributes this kind takes, told to the registry once when it is built.
    static void RegisterAttributes(CControlRegistry& registry);

    int GetValue() const { return value_; }
    // Clamped to the range.
    void SetValue(int value);
    int Min() const { return min_; }
    int Max() const { return max_; }
    // Keeps min <= max and the value inside the new range.
    void SetRange(int min, int max);

    const SkinPtr& TrackSkin() const { return track_; }
    void SetTrackSkin(SkinPtr skin);
    const SkinPtr& FillSkin() const { return fill_; }
    void SetFillSkin(SkinPtr skin);

    // Width of the fill for the current value inside the bar.
    int FillWidth() const;
    void Paint(IPainter& painter) override;

  private:
    int min_ = 0;
    int max_ = 100;
    int value_ = 0;
    SkinPtr track_;
    SkinPtr fill_;
};

}  // namespace toolkit
