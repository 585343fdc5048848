#pragma once

#include <string>
#include <utility>

#include "platform/confined_dir.h"

namespace y4 {

// An entry a request is making in a folder (a receiving folder, a picture in progress): it is
// removed when the object goes, whichever way the request ends, unless it was kept.
class EntryInProgress {
  public:
    enum class Kind { file, folder };

    EntryInProgress(const ConfinedDir& parent, std::string name, Kind kind)
        : parent_(parent), name_(std::move(name)), kind_(kind) {}
    ~EntryInProgress() {
        if (!kept_) {
            (void)(kind_ == Kind::folder ? parent_.removeTree(name_) : parent_.removeFile(name_));
        }
    }
    EntryInProgress(const EntryInProgress&) = delete;
    EntryInProgress& operator=(const EntryInProgress&) = delete;

    const std::string& name() const { return name_; }
    // The entry has moved on (renamed into place) or is to stay.
    void keep() { kept_ = true; }

  private:
    const ConfinedDir& parent_;
    std::string name_;
    Kind kind_;
    bool kept_ = false;
};

}  // namespace y4
