#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <string>
#include <sys/types.h>

namespace vrix::osmere::test
{
// The user a save meets another user's files as: nobody (uid and gid 65534) when this process is
// root, since root's access() says yes to a write of almost anything, and otherwise this process's
// own user.
uid_t ordinaryUserId();
gid_t ordinaryGroupId();

enum class ChildRun
{
    passed,
    failed,        // an expectation failed (printed as any other), the child crashed or it hung
    noOrdinaryUser // root that may not change its ids: nothing was run
};

// Runs `checks` in a child process, as the ordinary user when asked: what a save does there never
// reaches this process, and a save that hangs is stopped after a minute.
ChildRun inChildProcess (const std::function<void()>& checks, bool asOrdinaryUser);

// What a save may find at its path and must leave as it was: another user's file, one of the
// user's own that its owner may not write (mode 0020), what is no file. A link's end is reached by a
// link at the path into the folder "elsewhere" beside it.
enum class NotWritable
{
    othersFile,
    othersFileThroughLink,
    ownFileOwnerMayNotWrite,
    pipe,
    pipeThroughLink,
    socket,
    device
};
const char* describe (NotWritable what);

// Puts `what` at `file`, holding `text` when it is a file; the ordinary user owns everything but
// another user's file. False when this process cannot make it: another user's file and a device
// need root, and a socket a short path.
bool place (NotWritable what, const juce::File& file, const juce::String& text);

// A regular file at `file` of the ordinary user's, holding `text`.
bool placeOwnFile (const juce::File& file, const juce::String& text, mode_t mode);

// Everything a save could change at `file`: what stands at the path, a link's text, and the owner,
// mode, inode and bytes of what it leads to; and the names in its folder and in "elsewhere".
std::string snapshot (const juce::File& file);

// A folder the ordinary user owns, made the user folder while it lives, then removed.
class OrdinaryUsersFolder
{
public:
    OrdinaryUsersFolder();
    ~OrdinaryUsersFolder();

    OrdinaryUsersFolder (const OrdinaryUsersFolder&) = delete;
    OrdinaryUsersFolder& operator= (const OrdinaryUsersFolder&) = delete;

    const juce::File folder;

private:
    const juce::File previous;
};

// Makes `folder` the ordinary user's.
bool giveToOrdinaryUser (const juce::File& folder);

// Puts each of `kinds` at `file` in turn (see place()), runs `save` in a child process, as the
// ordinary user unless asked otherwise, and then expects everything there as it was (see
// snapshot()). What this process cannot make is named and left out. False when there is no ordinary
// user to run as.
bool eachNotWritable (const juce::File& file, const juce::String& text, const std::function<void (NotWritable)>& save,
                      std::initializer_list<NotWritable> kinds = {NotWritable::othersFile,
                                                                  NotWritable::othersFileThroughLink,
                                                                  NotWritable::ownFileOwnerMayNotWrite,
                                                                  NotWritable::pipe, NotWritable::pipeThroughLink},
                      bool asOrdinaryUser = true);
} // namespace vrix::osmere::test
