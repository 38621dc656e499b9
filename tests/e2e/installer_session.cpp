/*
 * Sets up everything an installer run needs, then acts as the user and reads back what happened.
 * The constructor makes the demo game, the work folder, the display, the content server and the
 * collector in that order, with the Wine prefix last; a failed step leaves its text in
 * setupError_, which a test must find empty before it goes on. Launch() has to succeed before
 * clicks, drags and captures, because it stores the window's place in geometry_, to which they add
 * their points. Events and started programs are read from files in workDir_ that other processes
 * write, so callers poll for them. The demo game is shared by the sessions of a process, and a
 * Wine prefix by those of a build.
 */
#include "tests/e2e/installer_session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace e2e {
namespace {

// A file that cannot be opened reads as an empty string, the same as an empty file. Callers that
// poll a log depend on this, since the process that writes it may not have created it yet.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The demo game is made once per test process: making keys and 40 MB of files takes time.
struct DemoGame {
    // Holds the published files and also the codesign folder with the keys, which
    // UseWineLauncher() signs with later.
    std::string root;
    std::string source;  // <root>/source/<content id>/...
    std::string caFile;  // trust anchor of the programs' signatures
    // Stays empty when both scripts succeeded.
    std::string error;
};

// The static initialiser runs on the first call and its outcome is kept, so a failure is reported
// to every later session of the process without another try. The signing keys must be made first,
// as make_content.py is given their folder; the || skips it when the first script fails.
const DemoGame& Game() {
    static const DemoGame game = [] {
        DemoGame g;
        g.root = kelvane_test::MakeTempDir("kelvane-e2e-game");
        g.source = g.root + "/source";
        g.caFile = g.root + "/codesign/ca.pem";
        const std::string tools = std::string(KELVANE_SOURCE_DIR) + "/tools/demo/";
        if (!RunAndRead({"python3", tools + "signed_pe.py", "ca", g.root + "/codesign"}, {},
                        std::chrono::seconds(60)) ||
            !RunAndRead({"python3", tools + "make_content.py", g.source, g.root + "/codesign"}, {},
                        std::chrono::seconds(120))) {
            g.error = "could not make the demo game";
        }
        return g;
    }();
    // Removed when the test process ends.
    static const struct Cleanup {
        // A copy of the path, not a reference: statics are destroyed in reverse order, and the
        // copy keeps the destructor independent of the game object.
        std::string folder;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    } cleanup{game.root};
    return game;
}

// The collector's port is fixed, so each session takes a loopback address of its own.
std::string RandomLoopbackHost() {
    std::random_device seed;
    std::mt19937 rng(seed());
    std::uniform_int_distribution<int> octet(1, 254);
    return "127." + std::to_string(octet(rng)) + "." + std::to_string(octet(rng)) + "." +
           std::to_string(octet(rng));
}

// The launcher stand-in, signed like the demo's other programs, replaces the published
// SteamSetup.exe once per test process.
bool UseWineLauncher(const DemoGame& game, const std::string& launcher) {
    // Keeps a failure as well as a success. The launcher path of the first call decides; later
    // calls return the stored answer without looking at theirs.
    static std::optional<bool> done;
    if (done) return *done;
    const std::string target = game.source + "/24197/Steam/SteamSetup.exe";
    const std::string codesign = game.root + "/codesign/";
    std::error_code ignored;
    // With the published file gone, the fs::exists() check below can succeed only if the signing
    // wrote a new one.
    fs::remove(target, ignored);
    done = RunAndRead({"osslsigncode", "sign", "-certs", codesign + "signer.pem", "-key",
                       codesign + "signer.key", "-h", "sha256", "-in", launcher, "-out", target},
                      {}, std::chrono::seconds(60))
               .has_value() &&
           fs::exists(target);
    return *done;
}

}  // namespace

// For example, "/tmp/a/ca.pem" becomes "Z:\tmp\a\ca.pem". The path must be absolute, or the result
// would depend on the current folder of drive Z:.
std::string WinePath(const std::string& path) {
    std::string windows = "Z:" + path;
    for (char& c : windows)
        if (c == '/') c = '\\';
    return windows;
}

// An early return leaves the later members null or empty, and the destructor copes with that.
// Methods that dereference display_ or server_ do not check, so they may be called only when
// SetupError() is empty.
InstallerSession::InstallerSession(const std::string& testName, SessionOptions options)
    : name_(testName), options_(std::move(options)) {
    const DemoGame& game = Game();
    if (!game.error.empty()) {
        setupError_ = game.error;
        return;
    }
    // Has to come before the publishing below, which copies the game's folder with whatever
    // SteamSetup.exe is in it at that moment.
    if (UnderWine() && !UseWineLauncher(game, options_.wineLauncher)) {
        setupError_ = "could not sign the launcher stand-in";
        return;
    }
    workDir_ = kelvane_test::MakeTempDir("kelvane-e2e");
    installerPath_ = KELVANE_INSTALLER_PATH;
    if (options_.copyInstaller) {
        fs::create_directories(workDir_ + "/app");
        installerPath_ = workDir_ + "/app/kelvane";
        fs::copy_file(KELVANE_INSTALLER_PATH, installerPath_);
    }
    programFiles_ =
        options_.programFiles.empty() ? workDir_ + "/ProgramFiles" : options_.programFiles;
    // programFiles_ is never empty here, so front() is valid. With copyInstaller and "rel/目录", the
    // result is <workDir_>/app/rel/目录/Steam; an absolute "/x" gives "/x/Steam".
    installDir_ = (programFiles_.front() == '/'
                       ? programFiles_
                       : fs::path(installerPath_).parent_path().string() + "/" + programFiles_) +
                  "/Steam";
    desktopDir_ = workDir_ + "/home/Desktop";
    eventsFile_ = workDir_ + "/events.jsonl";
    // A folder named by the test is not created here, so the installer meets it as the test left
    // it.
    if (options_.programFiles.empty()) fs::create_directories(programFiles_);
    fs::create_directories(desktopDir_);
    fs::create_directories(workDir_ + "/bin");
    // Stands in for wine: records the folder it runs in and what it was asked to start, and
    // marks a program that is not there.
    std::ofstream(workDir_ + "/bin/wine") << "#!/bin/sh\nif [ -f \"$1\" ]; then echo \"$(pwd) "
                                             "$*\"; else echo \"$(pwd) $* (missing)\"; "
                                             "fi >> \""
                                          << workDir_ << "/wine.log\"\n";
    // The script needs the execute bit to be started through PATH. The temporary stream above was
    // closed at the end of its statement, so the script is complete by now.
    fs::permissions(workDir_ + "/bin/wine", fs::perms::owner_all);

    display_ = std::make_unique<VirtualDisplay>(options_.screenWidth, options_.screenHeight);
    if (!display_->Started()) {
        setupError_ = "Xvfb did not start";
        return;
    }
    kelvane_test::ServerOptions serverOptions;
    serverOptions.faults = options_.serverFaults;
    // The content server reports a failed start by throwing; it is turned into setupError_ so that
    // the test can report it like the other failures.
    try {
        server_ = std::make_unique<kelvane_test::ContentServer>(serverOptions);
    } catch (const std::exception& e) {
        setupError_ = std::string("content server: ") + e.what();
        return;
    }
    for (const char* id : {"24197", "332904061"}) {
        if (!RunAndRead({kelvane_test::ContentServerExecutable(), "publish", "--root",
                         server_->ContentDir(), "--id", id, "--version", "1.0.4", "--from",
                         game.source + "/" + id})) {
            setupError_ = "publish failed";
            return;
        }
    }
    // Up to five tries, each on a new address, in case the fixed port is taken on one of them. A
    // non-empty collectorHost_ both ends the loop and marks success.
    for (int attempt = 0; attempt < 5 && collectorHost_.empty(); ++attempt) {
        const std::string host = RandomLoopbackHost();
        const std::string out = workDir_ + "/collector.out";
        collector_.Stop();
        if (!collector_.Start({std::string(KELVANE_COLLECTOR_PATH), "--host", host, "--port",
                               "39600", "--out", eventsFile_},
                              {}, out)) {
            continue;
        }
        // Waiting for "listening" keeps the installer's first events from being sent before anyone
        // receives them. Running() is asked as well, because the text alone does not show that the
        // process is still alive.
        if (WaitFor([&] { return ReadFile(out).find("listening") != std::string::npos; },
                    std::chrono::seconds(5)) &&
            collector_.Running()) {
            collectorHost_ = host;
        }
    }
    if (collectorHost_.empty()) setupError_ = "the collector did not start";
    // Runs last and only when all else is ready, since it replaces paths set above and writes its
    // logs to workDir_.
    if (setupError_.empty() && UnderWine() && !PrepareWine()) setupError_ = "no Wine prefix";
}

// Overrides programFiles_, installDir_ and desktopDir_ where the prefix decides them. The trust
// program is found two folders up from the installer: /b/app/kelvane.exe leads to
// /b/tests/windows-ui/kelvane-trust-root.exe.
bool InstallerSession::PrepareWine() {
    // One prefix per architecture for all sessions of the build: making one takes seconds. The
    // sessions that use them run one after another.
    const bool win64 = options_.wineArch != "win32";
    // Set before the prefix is made, because WineEnv() returns nothing while it is empty and the
    // destructor uses it to decide whether to end a wineserver.
    winePrefix_ =
        std::string(KELVANE_BINARY_DIR) + (win64 ? "/wine-e2e-prefix" : "/wine-e2e-prefix32");
    if (!RunAndRead({std::string(KELVANE_SOURCE_DIR) + "/scripts/wine-prefix", winePrefix_,
                     win64 ? "win64" : "win32"},
                    {}, std::chrono::seconds(120)))
        return false;
    if (win64) {
        // The folder field starts at the prefix's own "ProgramFiles(x86)"; what an earlier
        // session left there goes first, and this one's goes with the session.
        programFiles_ = winePrefix_ + "/drive_c/Program Files (x86)";
        installDir_ = programFiles_ + "/Steam";
        std::error_code ignored;
        fs::remove_all(installDir_, ignored);
        // Tells the destructor to delete installDir_, which here lies outside workDir_ and would
        // otherwise remain in the shared prefix.
        ownsInstallDir_ = true;
    }
    // The demo's code-signing root, trusted in the prefix as an installed root would be.
    const std::string trust =
        fs::path(options_.wineInstaller).parent_path().parent_path().string() +
        "/tests/windows-ui/kelvane-trust-root.exe";
    Environment env = WineEnv();
    // Its output goes to a file: a wineserver it starts would hold a pipe open for ever.
    if (!RunAndRead({"sh", "-c", "wine \"$0\" \"$1\" >\"$2\" 2>&1", trust, WinePath(Game().caFile),
                     workDir_ + "/trust-root.log"},
                    env, std::chrono::seconds(60)))
        return false;
    // sh -c hands the arguments after the script over as $0 and $1, so the values need no quoting
    // of their own. /f overwrites the DPI an earlier session left without asking.
    if (!RunAndRead({"sh", "-c",
                     "wine reg add 'HKCU\\Control Panel\\Desktop' /v LogPixels /t REG_DWORD /d "
                     "\"$0\" /f >\"$1\" 2>&1",
                     std::to_string(options_.wineDpi), workDir_ + "/dpi.log"},
                    env, std::chrono::seconds(60)))
        return false;
    desktopDir_ = winePrefix_ + "/drive_c/users/Public/Desktop";
    fs::create_directories(desktopDir_);
    // The prefix outlives the session, so a shortcut from an earlier one could pass for this
    // one's.
    for (const auto& entry : fs::directory_iterator(desktopDir_)) fs::remove_all(entry.path());
    return true;
}

// Processes end before the files they use are deleted: the installer and Wine before the install
// folder, the collector before workDir_, which holds its events file.
InstallerSession::~InstallerSession() {
    installer_.Stop();
    if (!winePrefix_.empty()) {
        // Wine's own helper processes of this session go with it.
        RunAndRead({"wineserver", "-k"}, {{"WINEPREFIX", winePrefix_}}, std::chrono::seconds(20));
    }
    if (ownsInstallDir_) {
        std::error_code ignored;
        fs::remove_all(installDir_, ignored);
    }
    collector_.Stop();
    server_.reset();
    display_.reset();
    if (!workDir_.empty()) {
        std::error_code ignored;
        fs::remove_all(workDir_, ignored);
    }
}

// Needs a running server_ and a chosen collectorHost_. The paths are Linux ones; StartInstaller()
// replaces the signing root's path for a program under Wine.
Environment InstallerSession::EngineEnv() const {
    Environment env;
    env["KELVANE_CONTENT_URL"] = server_->BaseUrl();
    env["KELVANE_TIME_URL"] = server_->TimeUrl();
    env["KELVANE_SIGNING_KEY"] = server_->SigningKey();
    env["KELVANE_CA_BUNDLE"] = std::nullopt;
    env["KELVANE_COLLECTOR_HOST"] = collectorHost_;
    env["KELVANE_CODESIGN_CA"] = Game().caFile;
    env["LSAN_OPTIONS"] =
        "suppressions=" + std::string(KELVANE_SOURCE_DIR) + "/tests/lsan.supp:print_suppressions=0";
    return env;
}

Environment InstallerSession::WineEnv() const {
    if (winePrefix_.empty()) return {};
    // WINEDEBUG=-all silences Wine's debug output. The overrides disable mscoree and mshtml, so
    // Wine does not offer to install Mono or Gecko, and winemenubuilder, so it adds no menu
    // entries to the host's desktop.
    return {{"WINEPREFIX", winePrefix_},
            {"WINEARCH", options_.wineArch == "win32" ? "win32" : "win64"},
            {"WINEDEBUG", "-all"},
            {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"}};
}

bool InstallerSession::Launch() {
    if (!setupError_.empty()) return false;
    // The output goes to a file: Wine's helper processes would hold a pipe open for ever.
    if (!StartInstaller(installer_, workDir_ + "/installer.out")) return false;
    const auto window = display_->FindWindow("Kelvane", std::chrono::seconds(20));
    if (!window) return false;
    window_ = *window;
    const auto geometry = display_->Geometry(window_);
    if (!geometry) return false;
    geometry_ = *geometry;
    // The first frame is drawn some time after the window maps; tests compare against it, so
    // wait until it is there (not the blank screen) and no longer changing.
    std::string previous;
    return WaitFor(
        [&] {
            const std::optional<Capture> now = display_->Grab(geometry_);
            // A capture of nothing but zero bytes is a black screen, so the window has not drawn
            // yet.
            if (!now || now->rgb.find_first_not_of('\0') == std::string::npos) return false;
            // Two equal captures in a row, about 100 ms apart, count as finished drawing. previous
            // starts empty, so the first frame never matches: frames A, B, B end the wait at the
            // third.
            const bool still = now->rgb == previous;
            previous = now->rgb;
            return still;
        },
        std::chrono::seconds(20), std::chrono::milliseconds(100));
}

// Uses second_ so that installer_ keeps tracking the first process, and a separate output file so
// that the two do not mix.
std::optional<int> InstallerSession::StartAgain(std::chrono::milliseconds limit) {
    if (!StartInstaller(second_, workDir_ + "/installer-second.out")) return std::nullopt;
    return second_.Wait(limit);
}

// Builds the environment in layers, where later entries win: the engine's settings, then the
// session's folders, then Wine's changes.
bool InstallerSession::StartInstaller(ChildProcess& process, const std::string& output) {
    Environment env = EngineEnv();
    env["DISPLAY"] = display_->Name();
    env["HOME"] = workDir_ + "/home";
    env["XDG_CONFIG_HOME"] = std::nullopt;
    env["ProgramFiles(x86)"] = programFiles_;
    env["PATH"] = workDir_ + "/bin:/usr/bin:/bin";
    // A runtime folder of the session's own, as a login gives one: where the installer keeps
    // its claim on the session.
    const std::string runtime = workDir_ + "/run";
    ::mkdir(runtime.c_str(), 0700);
    // Both starts of a session get the same folder, which lets the second find the first one's
    // claim. On the second start mkdir fails because the folder exists, and that is ignored.
    env["XDG_RUNTIME_DIR"] = runtime;
    std::vector<std::string> argv{installerPath_};
    if (UnderWine()) {
        // Wine decides "ProgramFiles(x86)" itself, as Windows does.
        env["ProgramFiles(x86)"] = std::nullopt;
        env["KELVANE_CODESIGN_CA"] = WinePath(Game().caFile);
        // Drops the session's bin folder, so that "wine" means the real one here.
        env["PATH"] = "/usr/bin:/bin";
        for (const auto& [name, value] : WineEnv()) env[name] = value;
        argv = {"wine", options_.wineInstaller};
    }
    return process.Start(argv, env, output);
}

bool InstallerSession::OpenShortcut(std::string* output) {
    Environment env;
    env["PATH"] = workDir_ + "/bin:/usr/bin:/bin";
    env["HOME"] = workDir_ + "/home";
    const std::optional<std::string> out = RunAndRead(
        {"gio", "launch", desktopDir_ + "/Tarnic加速器.desktop"}, env, std::chrono::seconds(20));
    // When the launch fails there is no output to hand over, and the string is emptied rather than
    // left as it was.
    if (output != nullptr) *output = out.value_or("");
    return out.has_value();
}

bool InstallerSession::WindowShown() {
    return display_->WindowShown("Kelvane");
}

// Turns window pixels into screen pixels: with the window at (240, 120), the install button at
// (754, 472) is clicked at (994, 592). geometry_ is refreshed only by Launch() and Drag(), so a
// window moved in another way would be missed.
bool InstallerSession::Click(Point p) {
    return display_->ClickAt(geometry_.x + p.x, geometry_.y + p.y);
}

bool InstallerSession::DoubleClick(Point p) {
    return display_->DoubleClickAt(geometry_.x + p.x, geometry_.y + p.y);
}

std::optional<WindowGeometry> InstallerSession::Drag(Point from, int dx, int dy) {
    const int x = geometry_.x + from.x, y = geometry_.y + from.y;
    if (!display_->DragFrom(x, y, x + dx, y + dy)) return std::nullopt;
    // Gives the move time to take effect, as a position read at once could still be the old one.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::optional<WindowGeometry> moved = display_->Geometry(window_);
    // Later clicks and grabs go where the window now is.
    if (moved) geometry_ = *moved;
    return moved;
}

// The click comes first because Type() sends its keys to whatever has the focus.
bool InstallerSession::TypeFolder(const std::string& path) {
    return Click(kFolderField) && display_->Type(path);
}

// The box has no title to search for, so it is recognised by its exact size, 408 by 248; a change
// of the box's layout must be repeated here and in BoxShown(). Its place is read anew on each
// call.
bool InstallerSession::ClickBox(Point p) {
    const auto box = display_->FindWindowBySize(408, 248, std::chrono::seconds(5));
    return box && display_->ClickAt(box->x + p.x, box->y + p.y);
}

bool InstallerSession::BoxShown() {
    // A limit of zero asks about this moment, and tests do their own waiting around it.
    return display_->FindWindowBySize(408, 248, std::chrono::milliseconds(0)).has_value();
}

// Stored by test name outside workDir_, so the pictures outlive the session. The returned path
// tells where the picture goes, not that it was written.
std::string InstallerSession::Screenshot(const std::string& name) {
    const fs::path folder = fs::path(KELVANE_BINARY_DIR) / "e2e-screenshots" / name_;
    fs::create_directories(folder);
    const std::string file = (folder / (name + ".png")).string();
    display_->Screenshot(file, geometry_);
    return file;
}

Capture InstallerSession::Grab() {
    return display_->Grab(geometry_).value_or(Capture{});
}

std::optional<int> InstallerSession::WaitForExit(std::chrono::milliseconds limit) {
    return installer_.Wait(limit);
}

// Reads the whole file again on each call, so a later call can return more lines.
std::vector<std::string> InstallerSession::Events() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(eventsFile_));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// Picks names out by text search instead of parsing JSON. A record with neither key adds nothing,
// so the list can be shorter than Events().
std::vector<std::string> InstallerSession::EventNames() const {
    std::vector<std::string> names;
    for (const std::string& line : Events()) {
        for (const char* key : {"\"x_event_id\"", "\"download_event_id\""}) {
            size_t at = line.find(key);
            if (at == std::string::npos) continue;
            // From the key, finds the colon and then the quote that opens the value. In
            // {"x_event_id": "download_end"} this skips the key's own closing quote, and the text
            // up to the next quote is download_end.
            at = line.find('"', line.find(':', at) + 1);
            if (at == std::string::npos) continue;
            names.push_back(line.substr(at + 1, line.find('"', at + 1) - at - 1));
            // At most one name per record, with "x_event_id" preferred when both keys are there.
            break;
        }
    }
    return names;
}

// Searches all events so far, so one that arrived before the call counts too. It cannot be used to
// wait for a second event of the same name.
bool InstallerSession::WaitForEvent(const std::string& name,
                                    std::chrono::milliseconds limit) const {
    return WaitFor(
        [&] {
            for (const std::string& n : EventNames()) {
                if (n == name) return true;
            }
            return false;
        },
        limit, std::chrono::milliseconds(100));
}

// These files are shared by the sessions of the process, so a test that changed them would affect
// those after it.
const std::string& InstallerSession::SourceDir() const {
    return Game().source;
}

// On Linux /proc/<pid>/cwd links to the process's current folder. The result is empty when the
// link cannot be read, for example after the process has gone.
std::string InstallerSession::InstallerWorkingFolder() const {
    std::error_code error;
    const fs::path cwd =
        fs::read_symlink("/proc/" + std::to_string(installer_.Pid()) + "/cwd", error);
    return error ? std::string() : cwd.string();
}

// One line per start: the working folder, then the arguments, then "(missing)" if the program's
// file was not there. Empty until the first start.
std::string InstallerSession::WineLog() const {
    return ReadFile(workDir_ + "/wine.log");
}

// A folder that does not exist counts as 0, which lets tests poll before the download has created
// it. Folders themselves are not counted, and an error while walking ends the count.
size_t CountFiles(const std::string& folder) {
    size_t count = 0;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_regular_file()) ++count;
    }
    return count;
}

}  // namespace e2e
