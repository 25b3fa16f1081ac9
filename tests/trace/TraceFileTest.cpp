// The trace file: its name, its head and stylesheet reference, the recording state machine,
// the periodic save with the size limit, and its end however the trace object goes.
#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <string>

#include "TraceTestSupport.h"
#include "trace/TracePath.h"

namespace qv::test {
namespace {

// What StartTrace returns when the folder for the named file does not exist.
constexpr HRESULT kFileNotFound = MakeHResult(0x80070002u);

// Records one parameterless method that returns S_OK. Each call adds a record and gives the trace
// a chance to run its save check.
HRESULT OneCall(CTraceFile& trace, const char* name = "Call") {
    return TracedCall(&trace, "ITest", name, [] { return S_OK; });
}

// ---- names -----------------------------------------------------------------------------------

TEST(TraceFile, TraceNamesGetXmlOnlyWithoutAnExtension) {
    // A name without an extension gets .xml and any other extension is kept. A dot in a folder
    // name does not count, so sub.d/file becomes sub.d/file.xml. Absolute names follow the same
    // rules.
    ScratchFolder folder;
    const struct {
        std::string traceName;
        fs::path expected;
    } cases[] = {
        {"plain", folder.path / "plain.xml"},
        {"named.xml", folder.path / "named.xml"},
        {"other.log", folder.path / "other.log"},
        {"sub.d/file", folder.path / "sub.d" / "file.xml"},
        {(folder.path / "absolute").string(), folder.path / "absolute.xml"},
        {(folder.path / "dotted.d" / "abs.txt").string(), folder.path / "dotted.d" / "abs.txt"},
    };
    // Created beforehand, because the trace does not create missing folders.
    fs::create_directories(folder.path / "sub.d");
    fs::create_directories(folder.path / "dotted.d");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.traceName);
        CTraceFile trace;
        StartRecording(trace, c.traceName);
        EXPECT_EQ(trace.GetFilePath(), c.expected.string());
        (void)trace.Close();
        // An empty trace is the declaration and a self-closing root, each ending in CRLF.
        EXPECT_EQ(ReadFile(c.expected), "<?xml version=\"1.0\"?>\r\n<TraceRecords/>\r\n");
    }
}

TEST(TraceFile, ANamedTraceReplacesAnExistingFile) {
    ScratchFolder folder;
    // A larger old file checks that opening truncates rather than overwrites in place.
    const fs::path file = folder.Put("old.xml", std::string(5000, 'x'));
    CTraceFile trace;
    StartRecording(trace, file);
    (void)trace.Close();
    EXPECT_EQ(ReadFile(file), "<?xml version=\"1.0\"?>\r\n<TraceRecords/>\r\n");
}

TEST(TraceFile, AGeneratedNameIsTheIdentifierAndTheLocalTime) {
    ScratchFolder folder;
    CTraceFile trace;
    trace.SetEnabledFlag(true);
    ASSERT_EQ(trace.StartTrace("QuorvelTessarion"), S_OK);
    const fs::path path = trace.GetFilePath();
    // The generated file goes into the working folder, which is the scratch folder.
    EXPECT_EQ(path.parent_path(), folder.path);
    EXPECT_TRUE(HasShape(path.filename().string(), "QuorvelTessarion_####-##-##_##-##-##.xml"))
        << path;
}

// Builds the name a trace started at the local second `when` would get: the identifier, then
// YYYY-MM-DD_HH-MM-SS, then .xml.
std::string GeneratedName(time_t when) {
    char stamp[64];
    struct tm local;
    localtime_r(&when, &local);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &local);
    return std::string("QuorvelTessarion_") + stamp + ".xml";
}

// Traces started in the same second (two driver objects, or a file left from before) get
// names of their own; no file of another is truncated.
TEST(TraceFile, GeneratedNamesNeverReplaceAnotherFile) {
    ScratchFolder folder;
    const time_t now = std::time(nullptr);
    std::set<fs::path> others;
    // Occupies the names for now, now+1 and now+2, so both starts below find their plain name
    // taken even if the clock ticks over once or twice.
    for (time_t t = now; t <= now + 2; ++t)
        others.insert(folder.Put(GeneratedName(t), "another driver's trace"));

    CTraceFile first, second;
    for (CTraceFile* trace : {&first, &second}) {
        trace->SetEnabledFlag(true);
        ASSERT_EQ(trace->StartTrace("QuorvelTessarion"), S_OK);
    }
    const fs::path a = first.GetFilePath(), b = second.GetFilePath();
    EXPECT_NE(a, b);
    EXPECT_FALSE(others.count(a));
    EXPECT_FALSE(others.count(b));
    // The fallback name adds the process id and a further part after the timestamp.
    const std::string unique =
        "QuorvelTessarion_####-##-##_##-##-##_" + std::to_string(first.GetProcessId()) + "_*.xml";
    EXPECT_TRUE(HasShape(a.filename().string(), unique)) << a;
    EXPECT_TRUE(HasShape(b.filename().string(), unique)) << b;
    EXPECT_EQ(OneCall(first), S_OK);
    EXPECT_EQ(OneCall(second), S_OK);
    (void)first.Close();
    (void)second.Close();
    for (const fs::path& other : others)
        EXPECT_EQ(ReadFile(other), "another driver's trace");
    for (const fs::path& mine : {a, b})
        EXPECT_EQ(Parse(mine).child("TraceRecords").child("Method").attribute("Name").value(),
                  std::string("Call"));
}

// A missing folder must leave the trace fully stopped: not recording, no file handle and no
// plug-ins loaded.
TEST(TraceFile, AFileThatCannotBeCreatedLeavesTheTraceStopped) {
    ScratchFolder folder;
    CTraceFile trace;
    trace.SetTraceName(CStringA((folder.path / "missing" / "t.xml").c_str()));
    trace.SetEnabledFlag(true);
    EXPECT_EQ(trace.StartTrace("QuorvelTessarion"), kFileNotFound);
    EXPECT_EQ(trace.GetState(), CTraceFile::kNotRecording);
    EXPECT_FALSE(trace.IsFileOpen());
    EXPECT_EQ(trace.GetPluginCount(), 0u);
}

TEST(TraceFile, OpeningWhileRecordingIsRefusedAndLeavesTheFile) {
    ScratchFolder folder;
    CTraceFile trace;
    StartRecording(trace, folder.path / "once.xml");
    EXPECT_EQ(OneCall(trace), S_OK);
    trace.SetTraceName(CStringA((folder.path / "twice.xml").c_str()));
    // A second Open while a file is recording is refused; the first file stays current and no new
    // file appears.
    EXPECT_EQ(trace.Open(), E_UNEXPECTED);
    EXPECT_EQ(trace.GetFilePath(), (folder.path / "once.xml").string());
    EXPECT_FALSE(fs::exists(folder.path / "twice.xml"));
}

// ---- the stylesheet --------------------------------------------------------------------------

TEST(TraceFile, TheStylesheetIsLookedUpInTheComponentsFolder) {
    // The default stylesheet is trace.xslt in the company folder. The fallback folder is used only
    // when the company folder is absent, not merely when the file is missing from it. The href is
    // the folder's file URI plus the percent-encoded relative part: & becomes %26, a space %20 and
    // a quote %22.
    const struct {
        const char* what;
        std::vector<std::string> installed; // below the scratch folder
        std::string transform;              // "$ROOT" is the scratch folder
        std::string href;                   // "" for no stylesheet line
    } cases[] = {
        {"default, company folder",
         {"ivi/Components/Quorvel Technologies/trace.xslt"},
         "",
         "ivi/Components/Quorvel%20Technologies/trace.xslt"},
        {"default, fallback folder",
         {"ivi/Components/Brenmoor Systems/trace.xslt"},
         "",
         "ivi/Components/Brenmoor%20Systems/trace.xslt"},
        {"a company folder without the file does not fall back",
         {"ivi/Components/Quorvel Technologies/other.txt",
          "ivi/Components/Brenmoor Systems/trace.xslt"},
         "",
         ""},
        {"bare name gets .xslt",
         {"ivi/Components/Quorvel Technologies/mine.xslt"},
         "mine",
         "ivi/Components/Quorvel%20Technologies/mine.xslt"},
        {"bare name keeps its extension",
         {"ivi/Components/Quorvel Technologies/mine.xsl"},
         "mine.xsl",
         "ivi/Components/Quorvel%20Technologies/mine.xsl"},
        {"a path is used as given",
         {"sheets/s&t \"x\".xsl"},
         "$ROOT/sheets/s&t \"x\".xsl",
         "sheets/s%26t%20%22x%22.xsl"},
        {"a relative path is taken from the working folder",
         {"sheets/rel.xsl"},
         "sheets/rel.xsl",
         "sheets/rel.xsl"},
        {"missing", {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder per case, so files installed for one case cannot satisfy another.
        ScratchFolder folder;
        for (const std::string& file : c.installed)
            folder.Put(file, "<xsl/>");
        CTraceFile trace;
        std::string transform = c.transform;
        // Replaces the five characters of "$ROOT" with the scratch folder's path.
        if (transform.starts_with("$ROOT"))
            transform.replace(0, 5, folder.path.string());
        trace.SetTransform(CStringA(transform.c_str()));
        StartRecording(trace, folder.path / "s.xml");
        (void)trace.Close();
        // With a stylesheet, a processing instruction sits between the declaration and the root.
        const std::string expected =
            c.href.empty() ? std::string("<?xml version=\"1.0\"?>\r\n<TraceRecords/>\r\n")
                           : "<?xml version=\"1.0\"?>\r\n<?xml-stylesheet type=\"text/xsl\" "
                             "href=\"" +
                                 tracepath::FileUri(folder.path.string()) + "/" + c.href +
                                 "\"?>\r\n<TraceRecords/>\r\n";
        EXPECT_EQ(ReadFile(folder.path / "s.xml"), expected);
        // Each file, including one with escaped characters in its href, must also parse.
        Parse(folder.path / "s.xml");
    }
}

// ---- state machine ---------------------------------------------------------------------------

TEST(TraceFile, SetStateAndSetEnabled) {
    CTraceFile trace;
    EXPECT_EQ(trace.SetState(CTraceFile::kRecording), E_UNEXPECTED); // not enabled
    EXPECT_EQ(trace.SetEnabled(false), S_OK);                        // nothing to switch off
    EXPECT_EQ(trace.SetEnabled(true), S_OK);
    EXPECT_TRUE(trace.IsEnabled());
    EXPECT_EQ(trace.SetState(CTraceFile::kRecording), E_UNEXPECTED); // state 1
    EXPECT_EQ(trace.SetEnabled(false), E_UNEXPECTED);                // enabled, state 1
    EXPECT_TRUE(trace.IsEnabled());

    // Only once a file is recording does SetState accept kStoppedAtSizeLimit. Disabling then drops
    // the state back to kNotRecording.
    ScratchFolder folder;
    StartRecording(trace, folder.path / "states.xml");
    EXPECT_EQ(trace.SetState(CTraceFile::kStoppedAtSizeLimit), S_OK);
    EXPECT_EQ(trace.GetState(), CTraceFile::kStoppedAtSizeLimit);
    EXPECT_EQ(trace.SetEnabled(false), S_OK);
    EXPECT_FALSE(trace.IsEnabled());
    EXPECT_EQ(trace.GetState(), CTraceFile::kNotRecording);
}

TEST(TraceFile, TraceEnabledPausesResumesAndStarts) {
    ScratchFolder folder;
    CTraceFile trace;
    trace.SetTraceName(CStringA((folder.path / "enabled.xml").c_str()));
    // Never enabled: on starts a new file.
    EXPECT_EQ(trace.SetTraceEnabled(true), S_OK);
    EXPECT_TRUE(trace.IsEnabled());
    EXPECT_TRUE(trace.IsRecording());
    EXPECT_EQ(OneCall(trace, "First"), S_OK);
    // Off pauses; off again changes nothing; on resumes in the same file.
    EXPECT_EQ(trace.SetTraceEnabled(false), S_OK);
    EXPECT_EQ(trace.GetState(), CTraceFile::kNotRecording);
    // Made while paused, so it must not appear in the file.
    EXPECT_EQ(OneCall(trace, "Paused"), S_OK);
    EXPECT_EQ(trace.SetTraceEnabled(false), S_OK);
    EXPECT_EQ(trace.SetTraceEnabled(true), S_OK);
    EXPECT_TRUE(trace.IsRecording());
    EXPECT_EQ(OneCall(trace, "Second"), S_OK);
    // Stopped at the size limit: neither on nor off changes it.
    ASSERT_EQ(trace.SetState(CTraceFile::kStoppedAtSizeLimit), S_OK);
    EXPECT_EQ(trace.SetTraceEnabled(true), S_OK);
    EXPECT_EQ(trace.GetState(), CTraceFile::kStoppedAtSizeLimit);
    EXPECT_EQ(trace.SetTraceEnabled(false), S_OK);
    EXPECT_EQ(trace.GetState(), CTraceFile::kStoppedAtSizeLimit);
    (void)trace.Close();

    std::vector<std::string> names;
    const pugi::xml_document doc = Parse(folder.path / "enabled.xml");
    for (pugi::xml_node m : doc.child("TraceRecords").children())
        names.push_back(m.attribute("Name").value());
    // The paused call is absent, and both recorded calls share one file.
    EXPECT_EQ(names, (std::vector<std::string>{"First", "Second"}));
}

// ---- saving and the size limit ---------------------------------------------------------------

// The first save check is due at once (the last save was at 1970): the file past the limit
// stops recording. With an interval of 60 minutes or more this must still happen: the interval
// counts minutes elapsed, not the minutes within the hour.
TEST(TraceFile, TheFirstSaveEnforcesTheSizeLimitWhateverTheInterval) {
    // TraceSizeMax 0 makes any file too big. The First record is written, then the save check
    // stops recording, so NotRecorded is dropped.
    for (const int interval : {0, 1, 60, 120, 100000}) {
        SCOPED_TRACE(interval);
        ScratchFolder folder;
        CTraceFile trace;
        trace.SetTraceSizeMax(0);
        trace.SetTraceSaveInterval(interval);
        StartRecording(trace, folder.path / "limit.xml");
        EXPECT_EQ(OneCall(trace, "First"), S_OK);
        EXPECT_EQ(trace.GetState(), CTraceFile::kStoppedAtSizeLimit);
        EXPECT_EQ(OneCall(trace, "NotRecorded"), S_OK);
        (void)trace.Close();
        const pugi::xml_document doc = Parse(folder.path / "limit.xml");
        // Exactly one record, First, whatever the interval.
        EXPECT_EQ(std::distance(doc.child("TraceRecords").children().begin(),
                                doc.child("TraceRecords").children().end()),
                  1);
    }
}

TEST(TraceFile, SavesComeOnlyAfterTheInterval) {
    ScratchFolder folder;
    CTraceFile trace;
    // One minute between saves, and a limit of 2000 bytes.
    trace.SetTraceSaveInterval(1);
    trace.SetTraceSizeMax(2000);
    StartRecording(trace, folder.path / "interval.xml");
    // The first call saves (due since 1970) while the file is small.
    EXPECT_EQ(OneCall(trace), S_OK);
    EXPECT_TRUE(trace.IsRecording());
    // Past the limit, but the next save is a minute away.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(OneCall(trace), S_OK);
    // The file has grown past the limit, yet recording continues because no save check is due yet.
    EXPECT_GT(fs::file_size(folder.path / "interval.xml"), 2000u);
    EXPECT_TRUE(trace.IsRecording());
    // An interval of 0 saves after every call.
    trace.SetTraceSaveInterval(0);
    EXPECT_EQ(OneCall(trace), S_OK);
    EXPECT_EQ(trace.GetState(), CTraceFile::kStoppedAtSizeLimit);
}

TEST(TraceFile, ANegativeSizeLimitNeverStops) {
    ScratchFolder folder;
    CTraceFile trace;
    trace.SetTraceSaveInterval(0);
    // A negative limit disables the size check, even with a save after every call.
    trace.SetTraceSizeMax(-1);
    StartRecording(trace, folder.path / "unlimited.xml");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(OneCall(trace), S_OK);
    EXPECT_TRUE(trace.IsRecording());
}

TEST(TraceFile, ASaveCheckOfAStoppedOrDisabledTraceIsRefused) {
    ScratchFolder folder;
    CTraceFile trace;
    trace.SetTraceSaveInterval(0);
    trace.SetTraceSizeMax(0);
    StartRecording(trace, folder.path / "refused.xml");
    ASSERT_EQ(trace.SetTraceEnabled(false), S_OK); // paused: the state is 1
    // A save check while the trace is paused is refused, and the state stays where it was.
    EXPECT_EQ(trace.SaveIfDue(), E_UNEXPECTED);
    EXPECT_EQ(trace.GetState(), CTraceFile::kNotRecording);
}

// ---- the end of a trace ----------------------------------------------------------------------

TEST(TraceFile, ATraceDestroyedWithoutCloseIsComplete) {
    ScratchFolder folder;
    {
        CTraceFile trace;
        StartRecording(trace, folder.path / "destroyed.xml");
        EXPECT_EQ(OneCall(trace), S_OK);
    }
    const std::string text = ReadFile(folder.path / "destroyed.xml");
    // The destructor writes the closing tags: the last record's tab-indented </Method>, then the
    // root's end.
    EXPECT_TRUE(text.ends_with("\t</Method>\r\n</TraceRecords>\r\n")) << text;
    Parse(folder.path / "destroyed.xml");
}

// The driver's Close only asks; the file closes when the traced call ends, or at the next
// StartTrace when no traced call ended meanwhile.
TEST(TraceFile, ACloseRequestIsCarriedOutByTheNextStart) {
    ScratchFolder folder;
    CTraceFile trace;
    StartRecording(trace, folder.path / "first.xml");
    // Only records the request; the file stays open until something carries it out.
    trace.RequestClose();
    EXPECT_TRUE(trace.IsFileOpen());
    // Starting again carries out the pending close first: first.xml is finished empty, the request
    // is cleared and second.xml becomes current.
    StartRecording(trace, folder.path / "second.xml");
    EXPECT_FALSE(trace.IsCloseRequested());
    EXPECT_EQ(ReadFile(folder.path / "first.xml"),
              "<?xml version=\"1.0\"?>\r\n<TraceRecords/>\r\n");
    EXPECT_EQ(trace.GetFilePath(), (folder.path / "second.xml").string());
}

TEST(TraceFile, CloseKeepsTheSettings) {
    ScratchFolder folder;
    CTraceFile trace;
    trace.SetTraceArray(true);
    trace.SetTraceArraySizeMax(3);
    StartRecording(trace, folder.path / "settings.xml");
    // Closing ends the file but keeps the enabled flag and the array settings for the next start.
    EXPECT_EQ(trace.Close(), S_OK);
    EXPECT_TRUE(trace.IsEnabled());
    EXPECT_TRUE(trace.GetTraceArray());
    EXPECT_EQ(trace.GetTraceArraySizeMax(), 3);
    EXPECT_EQ(trace.GetState(), CTraceFile::kNotRecording);
    // A second Close finds no open file and still succeeds.
    EXPECT_EQ(trace.Close(), S_OK); // nothing open: nothing written
}

} // namespace
} // namespace qv::test
