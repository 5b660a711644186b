/*
 * Turns a failed open of a machine's serial node into one sentence of advice for the user.
 * withGroupFacts looks up the node's group and whether the user and this process have it;
 * describeOpenFailure then chooses its advice by errno. For the group to be named in place of
 * dialout, withGroupFacts has to run on the failure before describeOpenFailure.
 */
#include "link/linux/OpenProblem.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace nqv {

std::string describeOpenFailure(const OpenFailure& f)
{
    // With no group found (root-owned, not group read-write, or unknown), the advice names
    // dialout.
    const std::string group = f.nodeGroup.empty() ? std::string("dialout") : f.nodeGroup;
    switch (f.error) {
    case EACCES:
    case EPERM:
        // In the database but not in this process: joining again would not help, only a new login.
        if (f.groupListed && !f.groupInSession)
            return "Permission denied on " + f.path + ": your user is in the " + group +
                " group now, but this login session started before that; log out and in again.";
        return "Permission denied on " + f.path + ": add your user to the " + group + " group (sudo usermod -aG " +
            group + " $USER, then log out and in again), or install the udev rule " + kUdevRuleName +
            " that comes with the program.";
    case EBUSY:
    // Busy with known holders names them (for example "PID 4242 (minicom)"); without them it
    // suggests fuser on the same path.
    case EWOULDBLOCK:
        if (!f.holders.empty())
            return f.path + " is in use by " + f.holders + "; close it and the machine will be found.";
        return f.path +
            " is in use by another program (a serial terminal, another uploader); close it and the "
            "machine will be found. \"fuser -v " +
            f.path + "\" shows which program holds it.";
    case ENOTTY: return f.path + " is not a serial device.";
    case ENOENT: return f.path + " does not exist.";
    default: return "Cannot open " + f.path + ": " + std::strerror(f.error) + ".";
    }
}

OpenFailure withGroupFacts(OpenFailure f)
{
    struct stat st {};
    // A node the group cannot read and write (or root's own) is no group to join: the advice then
    // stays with dialout and the udev rule.
    if (::stat(f.path.c_str(), &st) != 0 || st.st_gid == 0 || (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return f;
    // A group entry larger than this buffer makes getgrgid_r fail with ERANGE, and the failure
    // keeps no group facts.
    std::vector<char> buf(16384);
    group gr{};
    group* found = nullptr;
    if (getgrgid_r(st.st_gid, &gr, buf.data(), buf.size(), &found) != 0 || !found)
        return f;
    f.nodeGroup = found->gr_name;

    // getgroups(0, nullptr) returns the count; -1 clamps to an empty list, leaving only the
    // effective group to check.
    std::vector<gid_t> groups(std::size_t(std::max(0, getgroups(0, nullptr))));
    if (!groups.empty() && getgroups(int(groups.size()), groups.data()) >= 0)
        f.groupInSession = std::find(groups.begin(), groups.end(), st.st_gid) != groups.end();
    // The effective group need not appear in the supplementary list, so it is checked on its own.
    f.groupInSession = f.groupInSession || getegid() == st.st_gid;

    std::vector<char> pbuf(16384);
    passwd pw{};
    passwd* me = nullptr;
    if (getpwuid_r(getuid(), &pw, pbuf.data(), pbuf.size(), &me) == 0 && me) {
        // gr_mem lists only supplementary members, so a primary group is caught through pw_gid.
        if (me->pw_gid == st.st_gid)
            f.groupListed = true;
        for (char** m = found->gr_mem; m && *m; ++m)
            if (std::strcmp(*m, me->pw_name) == 0)
                f.groupListed = true;
    }
    return f;
}

} // namespace nqv
