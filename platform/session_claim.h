#pragma once
// One running copy of a program per user session. The first start claims a name for the
// session and holds it while it runs; a later start finds it held and asks the holder to come
// forward instead of opening a window of its own.
//
// Windows: a named mutex in the session's own namespace ("Local\"), with a named event for the
// ask and a small named mapping that tells the asker whom to allow the foreground. Elsewhere:
// an exclusive lock (flock) on a file in the user's runtime folder, one per display, with a
// local socket beside it for the ask. The runtime folder is $XDG_RUNTIME_DIR when it is the
// user's own private folder, else a private folder of the user's in the temp folder; when no
// such folder can be had the claim checks nothing, so the program still runs. The system drops
// a claim whose holder dies.
#include <functional>
#include <memory>
#include <string>

namespace platform {

class CSessionClaim {
  public:
    virtual ~CSessionClaim() = default;
    // From now on calls onWake, on a thread of the claim's, each time a later start asks;
    // asks made since the claim was taken are answered at once. Released with the claim.
    virtual void Listen(std::function<void()> onWake) = 0;
    // False when no runtime folder could be had and nothing is held.
    virtual bool Holds() const = 0;
};

// Claims name (letters, digits, '-', '.') for this user's session. Null when another
// process holds it.
std::unique_ptr<CSessionClaim> ClaimSession(const std::string& name);

// Asks the holder of name to come forward; true when the ask reached it.
bool WakeSessionHolder(const std::string& name);

}  // namespace platform
