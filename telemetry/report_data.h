#pragma once
// One event record as the raising code describes it: text members and whole-number members,
// each keyed by a wide string.
#include <cstdint>
#include <string>
#include <unordered_map>

namespace tn_reporter {

using IntegerMembers = std::unordered_map<std::u16string, uint32_t>;
using StringMembers = std::unordered_map<std::u16string, std::u16string>;

class DataBase {
  public:
    virtual ~DataBase() = default;
    virtual void AddInteger(const std::u16string& key, uint32_t value) = 0;
    virtual void AddString(const std::u16string& key, const std::u16string& value) = 0;

    const StringMembers& Strings() const { return strings_; }
    const IntegerMembers& Integers() const { return integers_; }

  protected:
    StringMembers strings_;
    IntegerMembers integers_;
};

// Lives on the stack of one report call; adding an existing key replaces its value.
class ReportData : public DataBase {
  public:
    void AddInteger(const std::u16string& key, uint32_t value) override { integers_[key] = value; }
    void AddString(const std::u16string& key, const std::u16string& value) override {
        strings_[key] = value;
    }
};

}  // namespace tn_reporter
