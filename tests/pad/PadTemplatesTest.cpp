/*
 * Tests the pad engine's twelve built-in templates and its user template file. The file is written
 * as XML, read back from good, damaged, oversized or foreign files, and changed by save,
 * replace-by-name, delete and the count cap. Each fixture test starts and ends with no user file,
 * so a read sees only what that test wrote. Reads go through engine().userTemplates(); saves and
 * deletes return a UserFileWrite whose written flag, kept file and report text the tests check.
 * File-access checks use inotify and POSIX user and descriptor helpers, so the file needs a Linux
 * build.
 */
#include "PadFixture.h"

#include "core/ParameterTable.h"
#include "core/UserFolder.h"
#include "pad/PadTemplates.h"
#include "tests/NoFileDescriptors.h"
#include "tests/OrdinaryUser.h"

#include <functional>
#include <sys/inotify.h>
#include <unistd.h>

using namespace vrix::pad;
using vrix::pad::test::PadFixture;

namespace
{
// Each test starts without a user template file and leaves none behind.
class PadTemplatesTest : public PadFixture
{
protected:
    void SetUp() override
    {
        PadFixture::SetUp();
        // The user folder exists once the program has written anything; a fresh test process
        // starts without it.
        file().getParentDirectory().createDirectory();
        // A file left by an earlier run or test would otherwise show up in this test's reads.
        file().deleteFile();
    }

    void TearDown() override
    {
        // Removed before the fixture's own teardown, so no later test starts with this test's
        // templates.
        file().deleteFile();
        PadFixture::TearDown();
    }

    // The path comes from the engine, so a test that remakes the engine follows the engine's new
    // file.
    juce::File file() { return engine().userTemplateFile; }

    // Only the name and first axis id are set; the rest stay default, which is enough to tell
    // entries apart and to see that a replacement carries its new axis 0.
    static Template named (const juce::String& name, const char* firstAxisId = "mix")
    {
        Template t;
        t.name = name;
        t.axisIds[0] = firstAxisId;
        return t;
    }

    // Order is kept, because several tests check where a saved entry lands.
    static juce::StringArray namesOf (const std::vector<Template>& list)
    {
        juce::StringArray names;
        for (const auto& t : list)
            names.add (t.name);
        return names;
    }
};
} // namespace

TEST (PadTemplates, TheTwelveBuiltInsInOrder)
{
    // One row per built-in: its name, whether it uses corners, four parameter-table indices turned
    // into ids through getParamSpec, and the down flags, which the axis rows leave all false.
    struct Row
    {
        const char* name;
        bool corners;
        std::array<int, 4> indices;
        std::array<bool, 4> down;
    };
    static const Row rows[] = {
        {"THE MACHINE", false, {11, 13, 54, 25}, {}},
        {"RUSH", false, {25, 27, 23, 31}, {}},
        {"DRAG", false, {15, 17, 19, 33}, {}},
        {"WORN OUT", false, {59, 67, 63, 61}, {}},
        {"STIFF", false, {9, 21, 29, 65}, {}},
        {"THE PAPER", false, {5, 7, 11, 13}, {}},
        {"PUNCH CARD", false, {34, 38, 42, 46}, {}},
        {"DEEP DRIVE", false, {54, 7, 29, 31}, {}},
        {"FOUR FAULTS", true, {11, 25, 15, 17}, {false, false, false, false}},
        {"TAPE AGAINST CHIP", true, {65, 59, 67, 9}, {false, false, false, true}},
        {"BREAKDOWN", true, {23, 19, 7, 54}, {false, false, true, false}},
        {"SETTLE", true, {7, 54, 13, 59}, {true, true, true, true}},
    };

    const auto list = padTemplates();
    ASSERT_EQ (list.size(), std::size (rows));
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& t = list[i];
        const auto& r = rows[i];
        SCOPED_TRACE (r.name);
        EXPECT_EQ (t.name, r.name);
        EXPECT_EQ (t.corners, r.corners);
        for (size_t k = 0; k < 4; ++k)
        {
            const auto id = vrix::osmere::getParamSpec (r.indices[k]).id;
            // Axis templates fill only axisIds and corner templates only cornerIds; the other
            // array must stay empty.
            EXPECT_EQ (r.corners ? t.cornerIds[k] : t.axisIds[k], id);
            EXPECT_TRUE ((r.corners ? t.axisIds[k] : t.cornerIds[k]).isEmpty());
            EXPECT_EQ (t.down[k], r.down[k]);
        }
    }
}

TEST_F (PadTemplatesTest, WrittenFileIsTheDocumentedXml)
{
    // Mixed content on purpose: empty and repeated ids, and down flags both set and clear, so each
    // kind of attribute value gets written.
    Template t;
    t.name = "MY PAD";
    t.corners = true;
    t.axisIds = {"mix", "", "seed", "card1"};
    t.cornerIds = {"", "dullAmount", "", "mix"};
    t.down = {false, true, false, true};
    engine().writeUserTemplates ({t, named ("SECOND")});

    const auto text = file().loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    // The file uses CRLF line ends and starts with an XML declaration.
    EXPECT_TRUE (text.contains ("\r\n"));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PADTEMPLATES"));
    ASSERT_EQ (xml->getNumChildElements(), 2);
    const auto* e = xml->getChildElement (0);
    EXPECT_TRUE (e->hasTagName ("TEMPLATE"));

    // Attributes come in a fixed order: name, corners, then for each slot k its axis id tk, corner
    // id ck and down flag dk, making fourteen in all.
    const char* order[] = {"name", "corners", "t0", "c0", "d0", "t1", "c1", "d1", "t2", "c2", "d2", "t3", "c3", "d3"};
    ASSERT_EQ (e->getNumAttributes(), (int) std::size (order));
    for (int i = 0; i < e->getNumAttributes(); ++i)
        EXPECT_EQ (e->getAttributeName (i), order[i]);
    // Flags are written as "1" and "0".
    EXPECT_EQ (e->getStringAttribute ("corners"), "1");
    EXPECT_EQ (e->getStringAttribute ("d1"), "1");
    EXPECT_EQ (e->getStringAttribute ("d2"), "0");
    EXPECT_TRUE (e->hasAttribute ("t1"));
    // An empty id still gets its attribute, so every element carries all fourteen.
    EXPECT_EQ (e->getStringAttribute ("t1"), "");

    const auto back = engine().userTemplates();
    ASSERT_EQ (back.size(), 2u);
    EXPECT_EQ (back[0].name, t.name);
    EXPECT_EQ (back[0].corners, t.corners);
    EXPECT_EQ (back[0].axisIds, t.axisIds);
    EXPECT_EQ (back[0].cornerIds, t.cornerIds);
    EXPECT_EQ (back[0].down, t.down);
    EXPECT_EQ (back[1].name, "SECOND");
}

TEST_F (PadTemplatesTest, SavingTwiceUnderOneNameLeavesOneEntryAtTheEnd)
{
    engine().writeUserTemplates ({named ("A"), named ("B"), named ("C")});
    // Saving under a name already held removes the old entry and appends the new one. A, B, C then
    // A twice gives B, C, A, with the last save's card1 on axis 0.
    engine().saveUserTemplate (named ("A", "seed"));
    engine().saveUserTemplate (named ("A", "card1"));

    const auto list = engine().userTemplates();
    EXPECT_EQ (namesOf (list), juce::StringArray ({"B", "C", "A"}));
    EXPECT_EQ (list.back().axisIds[0], "card1");

    // Names compare exactly.
    engine().saveUserTemplate (named ("a"));
    EXPECT_EQ (namesOf (engine().userTemplates()), juce::StringArray ({"B", "C", "A", "a"}));
}

TEST_F (PadTemplatesTest, DeleteRemovesEveryTemplateOfThatName)
{
    engine().writeUserTemplates ({named ("TWIN"), named ("OTHER"), named ("TWIN"), named ("twin")});
    // Both exact "TWIN" entries go; "twin" differs in case and stays.
    engine().deleteUserTemplate ("TWIN");
    EXPECT_EQ (namesOf (engine().userTemplates()), juce::StringArray ({"OTHER", "twin"}));

    // The PAD branch is left as it was.
    EXPECT_EQ (engine().templateName(), "THE MACHINE");
}

TEST_F (PadTemplatesTest, SavingWithoutAFileStartsOne)
{
    // With no file the list is empty, and the save creates the file with one entry.
    // currentAsTemplate captures the fixture's starting state: axes mode with stickAmount on axis
    // 0.
    EXPECT_TRUE (engine().userTemplates().empty());
    engine().saveUserTemplate (engine().currentAsTemplate ("MINE"));
    const auto list = engine().userTemplates();
    ASSERT_EQ (list.size(), 1u);
    EXPECT_EQ (list[0].axisIds[0], "stickAmount");
    EXPECT_FALSE (list[0].corners);
}

TEST_F (PadTemplatesTest, ApplyingAUserTemplateWithAnUnknownIdAppliesTheRest)
{
    Template t;
    t.name = "HALF KNOWN";
    t.axisIds = {"noSuchParameter", "mix", "tempo", "card3"};
    t.cornerIds = {"seed", "", "bogus", "dullAmount"};
    t.down = {true, false, false, true};
    engine().writeUserTemplates ({t});
    // Ids that resolve map to parameter-table indices (mix 1, card3 17, seed 0, dullAmount 36);
    // the others give -1, while the down flags still apply.
    engine().applyTemplate (engine().userTemplates().at (0), true);

    EXPECT_EQ (engine().templateName(), "HALF KNOWN");
    EXPECT_EQ (engine().axisTarget (0), -1);
    EXPECT_EQ (engine().axisTarget (1), 1);
    EXPECT_EQ (engine().axisTarget (2), -1);
    EXPECT_EQ (engine().axisTarget (3), 17);
    EXPECT_EQ (engine().cornerTarget (0), 0);
    EXPECT_EQ (engine().cornerTarget (2), -1);
    EXPECT_EQ (engine().cornerTarget (3), 36);
    EXPECT_TRUE (engine().cornerDown (0));
    EXPECT_TRUE (engine().cornerDown (3));

    // The unknown ID is kept as written, so it saves back unchanged.
    EXPECT_EQ (engine().axisTargetId (0), "noSuchParameter");

    // Axis 0 has no target, so moving it to 0.9 cannot reach mix, which follows axis 1 to 0.2
    // after one tick.
    setAxis (1, 0.2f);
    setAxis (0, 0.9f);
    tick();
    EXPECT_NEAR (value ("mix"), 0.2f, 1.0e-5f);
}

TEST_F (PadTemplatesTest, BadFilesReadAsWhatTheyHold)
{
    struct Case
    {
        const char* what;
        const char* text; // nullptr: no file at all
        std::vector<const char*> names;
    };
    const Case cases[] = {
        {"missing", nullptr, {}},
        {"empty", "", {}},
        {"not xml", "this is not a template file", {}},
        {"truncated", "<PADTEMPLATES><TEMPLATE name=\"A\"", {}},
        {"foreign root and children", "<OTHER><X name=\"ONE\" t0=\"mix\"/><Y/></OTHER>", {}},
        {"text between elements", "<PADTEMPLATES>words<TEMPLATE name=\"A\"/>more</PADTEMPLATES>", {"A"}},
        {"no children", "<PADTEMPLATES/>", {}},
    };
    // Each case rewrites or removes the file; the read must give exactly the listed names.
    // Unparsable text, a foreign root, a truncated file or an empty root give nothing, and text
    // between elements is skipped.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        file().deleteFile();
        if (c.text != nullptr)
            ASSERT_TRUE (file().replaceWithText (c.text));
        const auto list = engine().userTemplates();
        ASSERT_EQ (list.size(), c.names.size());
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ (list[i].name, c.names[i]);
    }

    const char bytes[] = {0, 1, '\xff', '\xfe', '<'};
    // Raw bytes that are not text at all also read as an empty list.
    file().replaceWithData (bytes, sizeof (bytes));
    EXPECT_TRUE (engine().userTemplates().empty());

    // A foreign element reads with empty fields where it says nothing.
    file().replaceWithText ("<PADTEMPLATES><X corners=\"yes\" d2=\"true\" d3=\"0\" c1=\"mix\"/></PADTEMPLATES>");
    // Any element under the right root reads as a template. corners="yes" and d2="true" count as
    // set and d3="0" as clear; missing attributes read empty or false.
    const auto t = engine().userTemplates().at (0);
    EXPECT_TRUE (t.name.isEmpty());
    EXPECT_TRUE (t.corners);
    EXPECT_EQ (t.cornerIds[1], "mix");
    EXPECT_TRUE (t.axisIds[0].isEmpty());
    EXPECT_EQ (t.down, (std::array<bool, 4>{false, false, true, false}));
}

TEST_F (PadTemplatesTest, TheFileCannotPullInOtherFiles)
{
    const auto secret = file().getSiblingFile ("secret.txt");
    secret.replaceWithText ("LEAKED");
    // The DOCTYPE declares an entity naming a sibling file; the loop passes whether the template
    // is dropped or kept, as long as no name carries that file's text.
    file().replaceWithText ("<?xml version=\"1.0\"?>\n<!DOCTYPE P [<!ENTITY s SYSTEM \"secret.txt\">]>\n"
                            "<PADTEMPLATES><TEMPLATE name=\"&s;\"/></PADTEMPLATES>");
    for (const auto& t : engine().userTemplates())
        EXPECT_FALSE (t.name.contains ("LEAKED"));
    secret.deleteFile();
}

TEST_F (PadTemplatesTest, AWriteThatCannotReachTheDiskIsSilent)
{
    // A plain file where the folder should be: nothing can be created beneath it.
    const auto blocker = vrix::osmere::userFolder().getChildFile ("blocker");
    blocker.replaceWithText ("x");
    // A second engine points at a template path beneath a plain file, so no folder can be made
    // there. Its timer is stopped so it only serves the file calls on the shared parameter tree.
    // Neither write may throw, and the read stays empty.
    auto setup = vrix::pad::Engine::Setup{};
    setup.userTemplateFile = blocker.getChildFile ("Pad Templates.xml");
    setup.idPrefix = "vrixPad";
    vrix::pad::Engine lonely (processor->apvts, std::move (setup));
    lonely.stopTimer();
    lonely.writeUserTemplates ({named ("LOST")});
    lonely.saveUserTemplate (named ("LOST"));
    EXPECT_TRUE (lonely.userTemplates().empty());
    blocker.deleteFile();
}

TEST_F (PadTemplatesTest, EveryListAnEarlierBuildCouldWriteReadsAndAFloodOfElementsIsRefused)
{
    // Earlier builds wrote lists of any length. The shortest template they wrote has every
    // attribute empty; as many of those as fit under the size cap must all read.
    constexpr int sizeCap = 4 * 1024 * 1024;
    // one is the size of a one-template file and each is what every further template adds; most =
    // (cap - one) / each, rounded down, plus one. For example, with one 400 and each 150: 4193904
    // / 150 gives 27959, so 27960 templates fit.
    const auto one = userTemplatesText ({Template{}}).getNumBytesAsUTF8();
    const auto each = userTemplatesText ({Template{}, Template{}}).getNumBytesAsUTF8() - one;
    const auto most = (int) ((sizeCap - one) / each) + 1;
    const std::vector<Template> longest ((size_t) most, Template{});
    ASSERT_TRUE (file().replaceWithText (userTemplatesText (longest)));
    ASSERT_LE (file().getSize(), sizeCap);
    // All of them must read, so the reader's element limit can be no lower than this count.
    EXPECT_EQ (engine().userTemplates().size(), (size_t) most);

    // A million empty elements fit under the size cap too, but no build wrote them: reading them
    // as templates took seconds, and a menu of them minutes and gigabytes. How long the read takes
    // is measured by the readers' benchmark (Elements).
    juce::MemoryOutputStream text;
    text << "<PADTEMPLATES>";
    for (int i = 0; i < 1000000; ++i)
        text << "<T/>";
    text << "</PADTEMPLATES>";
    ASSERT_TRUE (file().replaceWithText (text.toString()));
    // Even though the file is under the size cap, the flood is refused whole: the list is empty,
    // not cut short.
    EXPECT_TRUE (engine().userTemplates().empty());

    // A full list takes no new template, but one of a name it holds still replaces it.
    std::vector<Template> full;
    for (int i = 0; i < Engine::maxUserTemplates; ++i)
        full.push_back (named ("T" + juce::String (i)));
    engine().writeUserTemplates (full);
    // At maxUserTemplates a new name is refused and not written, but an existing name T0 still
    // replaces its entry and moves to the end, so the count stays at the cap.
    EXPECT_FALSE (engine().saveUserTemplate (named ("ONE TOO MANY")).written);
    EXPECT_FALSE (namesOf (engine().userTemplates()).contains ("ONE TOO MANY"));
    EXPECT_TRUE (engine().saveUserTemplate (named ("T0", "seed")).written);
    const auto list = engine().userTemplates();
    ASSERT_EQ (list.size(), (size_t) Engine::maxUserTemplates);
    EXPECT_EQ (list.back().name, "T0");
    EXPECT_EQ (list.back().axisIds[0], "seed");

    // A list its own reader would refuse is never written over the file.
    auto huge = named ("T1");
    // One id as long as the whole cap makes the list larger than the reader accepts, so the save
    // refuses and the file text is left exactly as before.
    huge.axisIds[0] = juce::String::repeatedString ("X", sizeCap);
    const auto before = file().loadFileAsString();
    EXPECT_FALSE (engine().saveUserTemplate (huge).written);
    EXPECT_EQ (file().loadFileAsString(), before);
}

TEST_F (PadTemplatesTest, ASaveReadsTheFileOnceAndNeverWritesOverOneItCouldNotRead)
{
    engine().writeUserTemplates ({named ("A"), named ("B")});

    // How many times the file is opened while `action` runs.
    const auto opensDuring = [this] (const std::function<void()>& action)
    {
        // A non-blocking inotify watch on the file's path counts IN_OPEN events after the action.
        // read returns no more than zero once the queue is drained. Each event is a header plus
        // len name bytes, hence the step size.
        const int watch = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch (watch, file().getFullPathName().toRawUTF8(), IN_OPEN);
        action();
        int opens = 0;
        alignas (inotify_event) char events[4096];
        for (ssize_t n; (n = ::read (watch, events, sizeof (events))) > 0;)
            for (auto* at = events; at < events + n;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (at);
                opens += (event->mask & IN_OPEN) != 0 ? 1 : 0;
                at += sizeof (inotify_event) + event->len;
            }
        ::close (watch);
        return opens;
    };
    // A save and a delete each open the watched path exactly once.
    EXPECT_EQ (opensDuring ([this] { EXPECT_TRUE (engine().saveUserTemplate (named ("C")).written); }), 1);
    EXPECT_EQ (opensDuring ([this] { EXPECT_TRUE (engine().deleteUserTemplate ("A").written); }), 1);

    const auto before = file().loadFileAsString();
    const auto filesThere = [this]
    { return file().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles); };
    const auto filesBefore = filesThere();
    vrix::osmere::UserFileWrite write;
    {
        // While none is in scope the save cannot open the file, so its read fails. It must report
        // COULD NOT READ, leave the file text and the list B, C unchanged, and add no file to the
        // folder.
        vrix::osmere::test::NoFileDescriptors none;
        write = engine().saveUserTemplate (named ("D"));
    }
    EXPECT_FALSE (write.written);
    EXPECT_EQ (vrix::osmere::writeReportText (write, file()), "  |  NOT SAVED: COULD NOT READ \"Pad Templates.xml\"");
    EXPECT_EQ (file().loadFileAsString(), before);
    EXPECT_EQ (namesOf (engine().userTemplates()), juce::StringArray ({"B", "C"}));
    EXPECT_EQ (filesThere(), filesBefore) << "nothing kept aside";
}

// A save writes only where the system lets this user write: over another user's file, one the
// user's own mode forbids or what is no file, the template is not saved and all stays as it was.
TEST_F (PadTemplatesTest, ASaveLeavesATemplatesFileThisUserMayNotWrite)
{
    namespace test = vrix::osmere::test;
    const test::OrdinaryUsersFolder user;
    // The engine is rebuilt so its template file lies in the ordinary user's folder set up by
    // user.
    remake (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (file().getParentDirectory(), user.folder);
    const auto users = "<PADTEMPLATES><TEMPLATE name=\"THEIRS\"/></PADTEMPLATES>";
    const auto saveNothing = [this] (test::NotWritable)
    {
        const auto write = engine().saveUserTemplate (named ("MINE"));
        EXPECT_FALSE (write.written);
        EXPECT_EQ (vrix::osmere::writeReportText (write, file()),
                   "  |  NOT SAVED: COULD NOT WRITE \"Pad Templates.xml\"");
    };
    // saveNothing runs once for each unwritable setup that eachNotWritable places at the file; a
    // false result means no ordinary user exists, so the test is skipped.
    if (!test::eachNotWritable (file(), users, saveNothing))
        GTEST_SKIP() << "no ordinary user to run as";

    // A file this user owns with mode 0600 can be saved over from a child process, and the
    // existing THEIRS entry stays ahead of MINE.
    ASSERT_TRUE (test::placeOwnFile (file(), users, 0600));
    EXPECT_EQ (
        test::inChildProcess ([this] { EXPECT_TRUE (engine().saveUserTemplate (named ("MINE")).written); }, true),
        test::ChildRun::passed);
    EXPECT_EQ (namesOf (engine().userTemplates()), juce::StringArray ({"THEIRS", "MINE"}));
}

// A file an earlier build wrote (a name holding a control character) or a person edited (a line
// end before the declaration, something after the root's end) reads whole, and the next save keeps
// every template and sets nothing aside.
TEST_F (PadTemplatesTest, FilesEarlierBuildsWroteOrAPersonEditedKeepEveryTemplateOnTheNextSave)
{
    const auto control = juce::String ("A") + juce::String::charToString (0x01) + "B";
    // The writer stores control character 0x01 as &#1;; reading gives it back as U+FFFD, so the
    // middle name compares as replaced.
    const auto replaced = juce::String ("A") + juce::String::charToString (0xFFFD) + "B";
    const auto written = userTemplatesText ({named ("ONE"), named (control), named ("THREE")});
    ASSERT_TRUE (written.contains ("A&#1;B"));
    const std::pair<const char*, juce::String> cases[] = {
        {"as written", written},
        {"a line end first", "\n" + written},
        {"after the root", written + "\n<!-- saved by hand -->\ntrailing words"},
    };
    const auto folder = file().getParentDirectory();
    // Counts files in the folder matching *unreadable*; a save that sets a file aside would raise
    // this count and fill write.kept.
    auto keptAside = [&folder] { return folder.findChildFiles (juce::File::findFiles, false, "*unreadable*").size(); };
    const auto keptBefore = keptAside();
    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        ASSERT_TRUE (file().replaceWithText (text));
        EXPECT_EQ (namesOf (engine().userTemplates()), juce::StringArray (juce::String ("ONE"), replaced, "THREE"));

        const auto write = engine().saveUserTemplate (named ("FOUR"));
        EXPECT_TRUE (write.written);
        EXPECT_EQ (write.kept, juce::File());
        EXPECT_EQ (namesOf (engine().userTemplates()),
                   juce::StringArray (juce::String ("ONE"), replaced, "THREE", "FOUR"));
        EXPECT_EQ (keptAside(), keptBefore);
    }

    // A MIDI map in the templates' place is no list of templates.
    ASSERT_TRUE (file().replaceWithText ("<MIDI_MAP><LINK channel=\"1\" cc=\"2\" param=\"mix\"/></MIDI_MAP>"));
    EXPECT_TRUE (engine().userTemplates().empty());
}
