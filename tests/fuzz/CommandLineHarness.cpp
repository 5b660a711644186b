// The command line and the files it names: arguments made from the input (switches, names that exist
// or not, absolute paths, .bin/.hex in odd spellings, long options with odd values) over files,
// folders, links and FIFOs of drawn sizes and times in a temporary folder. Parsing must not crash,
// and what it keeps must follow the rules, which are stated here a second time, independently.
#include "Check.h"
#include "Harnesses.h"
#include "Input.h"
#include "IntelHexModel.h"
#include "start/Options.h"
#include "start/CommandLine.h"
#include "upload/Shown.h"
#include "upload/SupportImage.h"
#include "upload/UpdateInputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace nqv::fuzz {
namespace {

namespace fs = std::filesystem;

// 12.08.2011 12:17:16 in UTC, the time zone the harness runs in.
constexpr std::time_t kAgeLimit = 1313151436;

// The harness works in a temporary folder made its current one, since relative names on the command
// line are relative to the current folder: paths given to the fuzzer (corpus, artifacts) must be
// absolute. Only what the harness made there is removed, so a crash input written there survives.
class Folder {
public:
    // Sets the zone before anything reads file times, then makes the scratch folder and enters it;
    // a folder that cannot be entered aborts, because every relative name drawn later would
    // otherwise be made in the fuzzer's own working folder.
    Folder()
    {
        // Support image times are local times: one fixed zone keeps the expectations simple.
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        const std::string name = makeScratchFolder("nqv-fuzz-cmdline");
        m_dir = name;
        if (::chdir(name.c_str()) != 0)
            std::abort();
    }
    // For the static instance in runCommandLine this runs at process exit; removing the folder
    // itself fails quietly while anything not recorded through made is still inside.
    ~Folder()
    {
        clear();
        std::error_code ec;
        fs::remove(m_dir, ec); // only when empty
    }
    // Records a name relative to the folder; the entry need not exist, since clear ignores errors.
    void made(const std::string& name) { m_made.push_back(name); }
    // Removes each recorded name recursively, ignoring errors; since it is called at the start of
    // each run, the files of the last input stay until the next input or process exit.
    void clear()
    {
        std::error_code ec;
        for (const auto& n : m_made)
            fs::remove_all(m_dir / n, ec);
        m_made.clear();
    }

private:
    fs::path m_dir;
    std::vector<std::string> m_made;
};

// A name without "/" or NUL, never "." or "..".
std::string drawnName(Input& in, std::size_t max)
{
    // Slashes and NULs become underscores so the name stays inside the current folder and fits a C
    // string; an empty, "." or ".." result gets an "n" in front, e.g. ".." becomes "n..".
    std::string s = in.bytes(max);
    std::replace(s.begin(), s.end(), '/', '_');
    std::replace(s.begin(), s.end(), '\0', '_');
    if (s.empty() || s == "." || s == "..")
        s = "n" + s;
    return s;
}

std::string pick(Input& in, std::initializer_list<const char*> list)
{
    // Chooses by one input byte modulo the list size, so with 12 entries byte 13 picks the second;
    // the list must not be empty.
    return *(list.begin() + in.byte() % list.size());
}

std::time_t drawnTime(Input& in)
{
    // Most cases are fixed times at the edges of the age rule: the limit and its neighbours, the
    // epoch, the 1980 and 2107 year bounds and a time far beyond them; the last case casts two
    // drawn words to a signed 32-bit value, so it can be negative.
    switch (in.byte() % 14) {
    // The current time, the only case that differs between runs of the same input.
    case 0: return std::time(nullptr);
    case 1: return kAgeLimit;
    case 2: return kAgeLimit - 1;
    case 3: return kAgeLimit + 1;
    case 4: return kAgeLimit - 2;
    case 5: return kAgeLimit + 2;
    case 6: return 0;
    case 7: return -1;
    case 8: return 315532799; // the last second before 1980
    case 9: return 315532800;
    case 10: return 4354819199; // 2107-12-31 23:59:59
    case 11: return 4354819200;
    case 12: return std::time_t(1) << 50;
    default: return std::time_t(std::int32_t(in.word() << 16 | in.word()));
    }
}

// One entry the harness created; kind decides how make creates it.
struct Made {
    std::string name;
    enum Kind { File, Folder, Dangling, LinkToFile, Fifo } kind;
};

// Creates one entry by its kind, then sets both access and modification time to one drawn time; no
// call is checked, so an entry that could not be made or dated stays as it is, and the checks read
// its state from the disk.
void make(const Made& m, Input& in)
{
    switch (m.kind) {
    case Made::File: {
        std::string bytes = in.bytes(40);
        // Now and then a firmware file that is Intel HEX (a data record, the end record), cut short or not.
        if (in.byte() % 4 == 0)
            bytes = std::string(":0100000041BE\r\n:00000001FF\r\n").substr(0, 1 + in.byte() % 28);
        else if (in.byte() & 1)
            bytes.insert(0, "A");
        // Resizes to 37 times a drawn byte, padding with 'x': byte 255 gives 9435 bytes, a small
        // byte truncates, and byte 0 empties the file.
        if (in.byte() & 1)
            bytes.resize(std::size_t(in.byte()) * 37, 'x');
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before the arguments are parsed.
        std::ofstream(m.name, std::ios::binary) << bytes;
        break;
    }
    case Made::Folder: ::mkdir(m.name.c_str(), 0755); break;
    // A link that cannot be made leaves the name absent, which the checks take as it comes.
    case Made::Dangling: {
        std::error_code ec;
        std::filesystem::create_symlink("nowhere-at-all", m.name, ec);
        break;
    }
    case Made::LinkToFile: {
        // The target gets an "A" and up to 8 drawn bytes; runCommandLine records the ".target"
        // name of every entry, whatever its kind, so this file is removed too.
        std::ofstream(m.name + ".target", std::ios::binary) << "A" << in.bytes(8);
        std::error_code ec;
        std::filesystem::create_symlink(m.name + ".target", m.name, ec);
        break;
    }
    // A FIFO is not a regular file; the checks below read content only after isRegular, so no read
    // waits for a writer.
    case Made::Fifo: ::mkfifo(m.name.c_str(), 0644); break;
    }
    const std::time_t t = drawnTime(in);
    // Flags 0 follow symbolic links, so a link's target gets the time, and for a dangling link the
    // call fails and nothing changes.
    const timespec times[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, m.name.c_str(), times, 0);
}

// Values number parsing often mishandles: empty, signs, overflow of double and of a 32-bit int,
// NaN, infinities, hexadecimal, surrounding spaces, a subnormal and a fraction; otherwise up to 12
// raw bytes.
std::string oddValue(Input& in)
{
    switch (in.byte() % 16) {
    case 0: return "";
    case 1: return "0";
    case 2: return "-1";
    case 3: return "1e309";
    case 4: return "nan";
    case 5: return "inf";
    case 6: return "0x10";
    case 7: return " 5";
    case 8: return "5 ";
    case 9: return "99999999999";
    case 10: return "2147483648";
    case 11: return "-0";
    case 12: return "1e-320";
    case 13: return "2.5";
    default: return in.bytes(12);
    }
}

std::string longOption(Input& in)
{
    // Near misses such as "--wai", "--WAIT" and "---wait" sit beside the real names and the "--"
    // end marker.
    const std::string name = pick(in,
                                  {"--wait", "--sim-speed", "--port", "--simulate", "--trace", "--help", "--version",
                                   "--", "--unknown", "--wai", "--WAIT", "---wait"});
    // Each name comes bare, with "=" and an odd value, or with "=" and nothing.
    switch (in.byte() % 3) {
    case 0: return name;
    case 1: return name + "=" + oddValue(in);
    default: return name + "=";
    }
}

// Builds one argument; some() falls back to "none.hex" when nothing was made, and a value meant to
// follow the argument goes into extra, which the caller appends right after it.
std::string argument(Input& in, const std::vector<Made>& made, std::vector<std::string>& extra)
{
    const auto some = [&]() -> std::string { return made.empty() ? "none.hex" : made[in.byte() % made.size()].name; };
    switch (in.byte() % 14) {
    case 0: return some();
    // An absolute path through the scratch folder, which isSwitch must treat as a path because it
    // contains a second "/".
    case 1: return (fs::current_path() / some()).string();
    case 2: return drawnName(in, 10) + ".hex";
    case 3: return drawnName(in, 10) + ".bin";
    case 4:
        // Short strings at the switch rules: slash forms that are switches, slash forms ending in
        // .hex that count as paths, and dash forms that always are switches.
        return pick(in, {"-b", "-B", "/b", "/B7", "-x", "-", "/", "-boot", "/bin", "/boot/fw.hex", "/b.hex", "--b"});
    case 5: return in.bytes(30);
    // Case and suffix variants of made names, which either miss the exact extension match or put a
    // backslash or colon after the last dot.
    case 6: return some() + pick(in, {".HEX", ".Hex", ".hex.", ".hex ", " .hex", ".hex\\", ".bin:", ":x.hex"});
    case 7: return longOption(in);
    case 8: {
        // An option with its value as the next argument.
        extra.push_back(oddValue(in));
        return pick(in, {"--wait", "--sim-speed", "--port"});
    }
    case 9: return "./" + some();
    case 10: return pick(in, {"a\\b.hex", "c:.hex", "d.hex\\e", "f.bin:g", ".hex", ".bin", "..hex", "x.hex.bin"});
    // From 1 to 1021 'a's before ".hex": byte 255 gives 255 * 4 + 1 = 1021.
    case 11: return std::string(in.byte() * 4 + 1, 'a') + ".hex";
    default: return some();
    }
}

// ---- the rules, stated again -----------------------------------------------------------------------

bool statOk(const std::string& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0; }

// stat follows links, so a link to a file counts and a dangling link does not; a FIFO counts as
// well.
bool existsAsNonFolder(const std::string& p)
{
    struct stat st {};
    return statOk(p, st) && !S_ISDIR(st.st_mode);
}

// From the last dot on, unless a backslash or colon follows it.
std::string extension(const std::string& a)
{
    // For "a.b.hex" the tail is ".hex"; for "d.hex\e" the tail ".hex\e" holds a backslash, so
    // there is none; with no dot the result is empty, and case is kept, so ".HEX" never equals
    // ".hex".
    const auto dot = a.rfind('.');
    if (dot == std::string::npos)
        return {};
    const std::string e = a.substr(dot);
    return e.find('\\') == std::string::npos && e.find(':') == std::string::npos ? e : std::string();
}

// "-..." always; "/..." only when it names nothing, has no second "/" and does not end in ".hex" or
// ".bin" (else it is a path).
bool isSwitch(const std::string& a)
{
    // An empty argument is neither a switch nor a name.
    if (a.empty())
        return false;
    if (a[0] == '-')
        return true;
    struct stat st {};
    const std::string ext = extension(a);
    // "/b" naming nothing is a switch; "/b.hex" is not because of its extension, and
    // "/boot/fw.hex" not because of its second slash.
    return a[0] == '/' && !statOk(a, st) && a.find('/', 1) == std::string::npos && ext != ".hex" && ext != ".bin";
}

// A missing file is not too old; a time gmtime_r cannot convert, or one before 1980, is; one after
// 2107 is not; otherwise the limit decides, so the limit itself passes and one second before it
// does not.
bool tooOld(const std::string& p)
{
    struct stat st {};
    if (!statOk(p, st))
        return false;
    std::tm tm{};
    if (!::gmtime_r(&st.st_mtime, &tm))
        return true;
    const long year = long(tm.tm_year) + 1900;
    if (year < 1980)
        return true;
    if (year > 2107)
        return false;
    return st.st_mtime < kAgeLimit;
}

// What ParseCommandLine should produce for an argument list, built without it by expectedOf.
struct Expected {
    bool result = false, bootMode7 = false;
    std::string hex, bin;
    std::vector<std::string> messages;
};

// Walks the arguments in order, so a later existing .hex or .bin replaces an earlier one and each
// missing one adds a message; an empty list gives all defaults.
Expected expectedOf(const std::vector<std::string>& args)
{
    Expected e;
    if (args.empty())
        return e;
    for (const auto& a : args) {
        if (isSwitch(a)) {
            // Only the second character decides boot mode 7: "-b", "/B7" and "-boot" set it, "-x"
            // and "--b" do not, though every switch makes the result true.
            if (a.size() >= 2 && (a[1] == 'b' || a[1] == 'B'))
                e.bootMode7 = true;
            e.result = true;
            continue;
        }
        const std::string ext = extension(a);
        // A name ending in neither extension is passed over without a message.
        if (ext == ".bin") {
            if (existsAsNonFolder(a))
                e.bin = a;
            else
                e.messages.push_back("Binary file do not exist: " + shown(a));
        }
        if (ext == ".hex") {
            if (existsAsNonFolder(a))
                e.hex = a;
            else
                e.messages.push_back("Hex file do not exist: " + shown(a));
        }
        // The age check runs after each argument on the current .bin, so a too-old file is dropped
        // with one message, and an earlier kept .bin is lost with it.
        if (!e.bin.empty() && tooOld(e.bin)) {
            e.messages.push_back(".Bin file is too old: " + shown(e.bin) + "\rand will be ignored");
            e.bin.clear();
        }
        // Once true, the result stays true, even when a later too-old .bin clears the name.
        if (!e.bin.empty() || !e.hex.empty())
            e.result = true;
    }
    return e;
}

// Whatever odd value was given, the parsed options must be in range, the three flags must be set
// only when their exact argument appears, and rest must be a subsequence of args.
void checkProgramOptions(const std::vector<std::string>& args, const ProgramOptions& o)
{
    NQV_REQUIRE(std::isfinite(o.simSpeed) && o.simSpeed > 0, "a speed factor that is not a positive number");
    NQV_REQUIRE(o.waitSeconds >= 0, "a negative wait");
    NQV_REQUIRE(!o.port || !o.port->empty(), "an empty port");
    const auto has = [&](const char* s) { return std::find(args.begin(), args.end(), s) != args.end(); };
    NQV_REQUIRE(!o.help || has("--help"), "--help set without --help");
    NQV_REQUIRE(!o.version || has("--version"), "--version set without --version");
    NQV_REQUIRE(!o.trace || has("--trace"), "--trace set without --trace");
    // What is left is the arguments in their order, with only options and their values taken out;
    // a "--..." left over came after a "--".
    const std::size_t end = std::size_t(std::find(args.begin(), args.end(), "--") - args.begin());
    std::size_t at = 0;
    for (const auto& r : o.rest) {
        const bool optionLike = r.size() >= 2 && r.compare(0, 2, "--") == 0;
        // An option-like leftover is allowed only after a "--", so its search starts past that
        // marker.
        if (optionLike) {
            NQV_REQUIRE(end < args.size(), "an option left over for the file names: " + r);
            at = std::max(at, end + 1);
        }
        // Matching scans forward from the last match, so leftovers must keep their order; e.g.
        // args {"a", "--wait", "5", "b"} with rest {"a", "b"} matches at 0 and then 3.
        while (at < args.size() && args[at] != r)
            ++at;
        NQV_REQUIRE(at < args.size(), "an argument left over that was not given, or out of order: " + r);
        ++at;
    }
    const bool anyOption =
        std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.rfind("--", 0) == 0; });
    // Without any argument starting with "--", parsing must pass everything through unchanged and
    // report no error.
    if (!anyOption) {
        NQV_REQUIRE(o.rest == args && o.errors.empty(), "arguments without options were not all left over");
    }
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string contentOf(const std::string& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool isRegular(const std::string& p)
{
    struct stat st {};
    return statOk(p, st) && S_ISREG(st.st_mode);
}

// Predicts which failure, if any, checkUpdateInputs must report, testing in turn that the firmware
// is a regular, non-empty Intel HEX file and the support image regular and non-empty, with the
// built-in image when no .bin was kept.
void checkInputs(const WorkingFields& fields)
{
    UpdateInputs inputs;
    const StepResult refused = checkUpdateInputs(fields.HexFileName, fields.BinFileName, builtInSupportImage(), inputs);
    if (!isRegular(fields.HexFileName)) {
        NQV_REQUIRE(refused && refused->kind == Failure::FirmwareMissing,
                    "a firmware file that is no regular file was taken");
        return;
    }
    const std::string firmwareText = contentOf(fields.HexFileName);
    if (firmwareText.empty()) {
        NQV_REQUIRE(refused && refused->kind == Failure::FirmwareEmpty, "an empty firmware file was taken");
        return;
    }
    // intelHexModel gives a line number only when the text is not Intel HEX; the refusal must name
    // that line in its text.
    if (const std::optional<std::size_t> line = intelHexModel(firmwareText)) {
        NQV_REQUIRE(refused && refused->kind == Failure::FirmwareNotHex,
                    "a firmware file that is no Intel HEX was taken");
        NQV_REQUIRE(!refused || refused->text().find(": line " + std::to_string(*line) + ": ") != std::string::npos,
                    "the refusal names another line than " + std::to_string(*line) + ": " +
                        (refused ? refused->text() : ""));
        return;
    }
    if (!fields.BinFileName.empty() && !isRegular(fields.BinFileName)) {
        NQV_REQUIRE(refused && refused->kind == Failure::SupportUnreadable,
                    "a support image that is no regular file was taken");
        return;
    }
    // An empty BinFileName means the built-in image.
    std::string image = fields.BinFileName.empty()
        ? std::string(builtInSupportImage().begin(), builtInSupportImage().end())
        : contentOf(fields.BinFileName);
    if (image.empty()) {
        NQV_REQUIRE(refused && refused->kind == Failure::SupportEmpty, "an empty support image was taken");
        return;
    }
    NQV_REQUIRE(!refused, "usable inputs were refused: " + (refused ? refused->text() : std::string()));
    if (refused)
        return;
    // The image to send must start with one "A": one already starting with it is sent as it is,
    // any other gets one in front.
    if (image[0] != 'A')
        image.insert(0, "A");
    NQV_REQUIRE(inputs.firmwareFile == fields.HexFileName, "another firmware file than the one named");
    NQV_REQUIRE(std::string(inputs.support.begin(), inputs.support.end()) == image,
                "the support image to send is not the file's bytes after one \"A\"");
    std::vector<std::uint8_t> firmware;
    // The checked firmware must then load as the file's exact bytes.
    NQV_REQUIRE(!loadFirmwareFile(inputs, firmware), "a firmware file that was checked cannot be read");
    NQV_REQUIRE(std::string(firmware.begin(), firmware.end()) == contentOf(inputs.firmwareFile),
                "the firmware to send is not the file's bytes");
}

} // namespace

// The folder is static, so it is made once per process and emptied before each input; each run
// makes up to 6 entries, draws up to 8 arguments with their values, checks option parsing and then
// ParseCommandLine against expectedOf.
void runCommandLine(const std::uint8_t* data, std::size_t size)
{
    static Folder folder;
    folder.clear();
    Input in(data, size);

    std::vector<Made> made;
    const int files = in.byte() % 7;
    for (int i = 0; i < files; ++i) {
        Made m;
        m.name = (in.byte() & 1) ? drawnName(in, 12) + pick(in, {".hex", ".bin", "", ".HEX", ".hex.bak"})
                                 : pick(in,
                                        {"fw.hex", "a.hex", "b.hex", "new.bin", "old.bin", "x.HEX", "y.Bin", "a.b.hex",
                                         "c:d.hex", "e.hex\\", "noext", "B7", "b"});
        // Half the byte values give plain files and the rest draw again from all five kinds, so
        // about six in ten entries are files.
        m.kind = Made::Kind(in.byte() % 8 < 4 ? 0 : in.byte() % 5);
        std::error_code ec;
        // symlink_status does not follow links, so a dangling link also counts as present; a name
        // already taken is skipped, keeping each made entry unique.
        if (fs::symlink_status(m.name, ec).type() != fs::file_type::not_found)
            continue;
        // Both names are recorded before creation, so even an entry made only in part is removed.
        folder.made(m.name);
        folder.made(m.name + ".target");
        make(m, in);
        made.push_back(m);
    }

    std::vector<std::string> args;
    const int count = in.byte() % 9;
    for (int i = 0; i < count; ++i) {
        std::vector<std::string> extra;
        args.push_back(argument(in, made, extra));
        args.insert(args.end(), extra.begin(), extra.end());
    }

    // With NQV_FUZZ_VERBOSE set, each argument is printed, quoted, to stderr.
    if (std::getenv("NQV_FUZZ_VERBOSE")) {
        for (const auto& a : args)
            std::fprintf(stderr, "arg: '%s'\n", a.c_str());
    }
    const ProgramOptions options = parseProgramOptions(args);
    checkProgramOptions(args, options);

    WorkingFields fields;
    std::vector<std::string> messages;
    // ParseCommandLine sees only what option parsing left, and expectedOf models the same list.
    const bool result = ParseCommandLine(options.rest, fields, [&](const std::string& m) { messages.push_back(m); });
    const Expected e = expectedOf(options.rest);
    NQV_REQUIRE(result == e.result, "the result says wrongly whether an option was understood");
    NQV_REQUIRE(fields.BootMode7 == e.bootMode7, "boot mode 7 against the switches given");
    NQV_REQUIRE(fields.HexFileName == e.hex,
                "another firmware file than the last existing .hex (\"" + fields.HexFileName + "\")");
    NQV_REQUIRE(fields.BinFileName == e.bin, "another support image than the last existing, new enough .bin");
    NQV_REQUIRE(messages == e.messages, "other messages than one for each missing or too old file");
    // Said once more without the model: a kept name exists and ends exactly in its extension.
    for (const auto* kept : {&fields.HexFileName, &fields.BinFileName}) {
        if (kept->empty())
            continue;
        NQV_REQUIRE(existsAsNonFolder(*kept), "a name that does not exist (or is a folder) was kept: " + *kept);
        NQV_REQUIRE(extension(*kept) == (kept == &fields.HexFileName ? ".hex" : ".bin"),
                    "a name kept for its extension lacks it");
    }
    // The input checks run only when a firmware name was kept.
    if (!fields.HexFileName.empty())
        checkInputs(fields);
}

} // namespace nqv::fuzz
