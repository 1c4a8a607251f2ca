// The language texts and the language manager: the built-in English text, the language file
// format, the probe and scan of language files, the choice of language with its two refusals,
// the fall-back from the current to the built-in language, and how bound objects hear of a
// change of language.
#include "TestSupport.h"
#include "base/Exceptions.h"
#include "base/SysUtils.h"
#include "lang/ProductInfo.h"
#include "lang/qvo_LangIDs.h"
#include "lang/vLangMan.h"
#include <gtest/gtest.h>
#include <windows.h>
#include <fstream>
#include <algorithm>
#include <set>
#include <typeinfo>

namespace {

// The built-in text's keys, in the order the resource holds them.
const char* const BuiltInKeys[] = {
    "LanguageName",
    "OK",
    "Cancel",
    "File",
    "Actions",
    "Language",
    "Help",
    "BtnYes",
    "BtnNo",
    "BtnAbort",
    "BtnCancel",
    "BtnOK",
    "BtnRetry",
    "BtnIgnore",
    "BtnHelp",
    "BtnAll",
    "BtnNoToAll",
    "BtnYesToAll",
    "Warning",
    "Error",
    "Information",
    "Confirm",
    "System",
    "Active",
    "Inactive",
    "GUI",
    "GUIless",
    "Donate",
    "Close",
    "RefreshList",
    "RefreshListHint",
    "AddItem",
    "AddItemHint",
    "OpenDlgTitle",
    "EditItem",
    "EditItemHint",
    "BackupDialogTitle",
    "RestoreDialogTitle",
    "DeleteItem",
    "DeleteItemHint",
    "Save",
    "SaveHint",
    "Configuration",
    "ConfigurationHint",
    "Activate",
    "ActivateHint",
    "Deactivate",
    "DeactivateHint",
    "DeactivateWarn",
    "HomePage",
    "HomePageHint",
    "Donation",
    "DonationHint",
    "About",
    "AboutQivo",
    "AboutHint",
    "HelpContent",
    "HelpContentHint",
    "QuitAppl",
    "QuitApplHint",
    "DivideDelayEqually",
    "BackupFileExistsWarn",
    "SaveBeforeBackupMsg",
    "BackupFiles",
    "AllFiles",
    "Name",
    "Command",
    "Parameter",
    "Delay",
    "Location",
    "OriLocation",
    "SysStartupItems",
    "OptStartupItems",
    "EditStartupItem",
    "Seconds",
    "Window Size",
    "ProcessPriority",
    "WaitUntilItemActive",
    "PauseUntilItemClose",
    "Normal",
    "Idle",
    "Maximized",
    "Minimized",
    "Hidden",
    "RealTime",
    "High",
    "BelowNormal",
    "AboveNormal",
    "NoItemName",
    "NoCommandMsg",
    "MissingCmdDir",
    "FileNotExists",
    "QVOGuiActiveMsg",
    "QVONonGuiActiveMsg",
    "QVOInactiveMsg",
    "AboutToDeleteItem",
    "DeleteItemWarn",
    "CloseStillModifiedMsg",
    "CloseModifiedTitle2",
    "CloseStillModifiedMsg2",
    "CloseInactiveTitle",
    "CloseInactiveMsg",
    "ChooseLoader",
    "ChooseLoaderMsg",
    "GuilessLoader",
    "GuilessLoaderHint",
    "GuiLoader",
    "GuiLoaderHint",
    "ChooseScope",
    "ChooseScopeMsg",
    "ChooseScopeMsg2",
    "ScopeOnlyMyAcct",
    "ScopeAllUsers",
    "CanNotDeleteItem",
    "CanNotModifyItem",
    "ItemReaddedTitle",
    "ItemReaddedPrompt",
    "ItemReaddedSuggest",
    "UnmanageItemPrompt",
    "UnmanageReadOnlyItemPrompt",
    "DisablingSysItemWarn",
    "DisablingQueueItemWarn",
    "NotElevatedTitle",
    "NotElevatedMsg",
    "NoQueuedItemMsg",
    "MaxDelayTitle",
    "MaxDelayPrompt",
    "VisitUsAt",
    "QivoShortDesc",
    "VisitHomePage",
    "VisitTobrek",
};

// Binary mode with truncation writes the bytes exactly as given, so lone LF line ends and CR LF
// pairs reach the language parser untranslated, and a shorter text never keeps the tail of an
// earlier one.
void WriteText(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Records every message it is sent, into a log shared by several recorders when given one.
class TRecorder : public TMessageObject {
public:
    // Without a log the recorder only keeps its own messages; with one, each dispatch also appends
    // the name, so several recorders sharing a log show the order in which they were told.
    explicit TRecorder(std::string name = "", std::vector<std::string>* log = nullptr)
        : name_(std::move(name)), log_(log) {}
    // The message is recorded before any refusal, so a refused message still counts in messages
    // and in the log.
    void Dispatch(TMessage& message) override {
        messages.push_back(message);
        if (log_) log_->push_back(name_);
        // With failAfter 1 the first message passes (size 1 is not above 1) and the second is
        // recorded and then raised on; -1 never raises.
        if (failAfter >= 0 && static_cast<int>(messages.size()) > failAfter)
            throw Exception("cannot take a text");
    }
    // Copies of every message received, in arrival order; tests read Msg, Language and WParam from
    // them.
    std::vector<TMessage> messages;
    int failAfter = -1; // raise from this many messages on

private:
    std::string name_;
    // Not owned: the vector passed in must outlive the recorder.
    std::vector<std::string>* log_;
};

// A stand-in for a control and a descendant of it, with a client that puts the text on them.
class TControlStub : public TMessageObject {
public:
    // The text a client writes; it stays empty until a client applies a non-empty text.
    std::string text;
};
// A derived type, so a registration for it can be told apart from one for its base.
class TButtonStub : public TControlStub {};

class TTextClient : public TLangClient {
public:
    using TLangClient::TLangClient;
    // An empty text leaves the previous text in place instead of clearing it, which is why a
    // refused binding leaves its object's text empty.
    void Apply() override {
        std::string t = GetText();
        if (!t.empty()) static_cast<TControlStub*>(Instance)->text = t;
    }
};
class TButtonTextClient : public TTextClient {
public:
    using TTextClient::TTextClient;
    // The marker added after the base text shows which client class the registry chose for an
    // object.
    void Apply() override {
        TTextClient::Apply();
        static_cast<TControlStub*>(Instance)->text += " [button]";
    }
    // A negative Value is refused; the descendant test expects this check to run before anything
    // is bound.
    static void CheckData(const TLangData& data) {
        if (data.Value < 0) throw Exception("refused data");
    }
};

// A window's proxy that can no longer follow any change.
class TBrokenProxy : public TLangProxy {
public:
    // Only a change notice raises, and only once broken is set, so the proxy can be bound and take
    // clients normally before it starts failing.
    void Dispatch(TMessage& message) override {
        if (message.Msg == LM_LANGCHANGED && broken) throw Exception("window is gone");
        TLangProxy::Dispatch(message);
    }
    bool broken = false;
};

// Counts the data it was given but did not take.
class TOwningClient : public TLangClient {
public:
    using TLangClient::TLangClient;
    // Records the Value of each piece of data the manager hands back instead of keeping.
    static void DropData(const TLangData& data) noexcept { dropped.push_back(data.Value); }
    // Static and shared by every client of this class, so a test clears it before use.
    static inline std::vector<intptr_t> dropped;
};

// AddItem is present with an empty value to test the fall-back to the built-in text, and SaveHint
// carries the [newline] token the parser turns into CR LF.
std::string GermanText() {
    return "LanguageName=Deutsch\r\nLanguageId=1031\r\nOK=Gut\r\nCancel=Abbrechen\r\n"
           "AddItem=\r\nSaveHint=Speichern[newline]jetzt\r\n";
}

class LangTest : public ::testing::Test {
protected:
    // Files are deleted in creation order; a path that cannot be deleted as a file is removed as a
    // directory.
    void TearDown() override {
        for (const std::string& path : created_) {
            ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!::DeleteFileA(path.c_str())) ::RemoveDirectoryA(path.c_str());
        }
        // Client class registrations are global, so they are cleared or a registration from one
        // test would steer AddClient in the next.
        LangClientClasses().Clear();
    }
    // A file beside the test program, removed after the test.
    std::string BesideProgram(const std::string& name, const std::string& bytes) {
        // A file here is found by ScanLanguageFiles() with no argument, so every manager
        // MakeManager builds during the test offers it.
        std::string path = TestProgramFolder() + name;
        WriteText(path, bytes);
        created_.push_back(path);
        return path;
    }
    std::string InFolder(const std::string& folder, const std::string& name,
                         const std::string& bytes) {
        // The backslash is added only when missing, so folders given either way produce the same
        // path.
        std::string path = IncludeTrailingBackslash(folder) + name;
        WriteText(path, bytes);
        created_.push_back(path);
        return path;
    }
    std::vector<std::string> created_;
};

// A manager as the system object makes it: the built-in language plus the program's folder.
std::unique_ptr<TLangManager> MakeManager() {
    // The built-in language is added before the scan; the tests still expect Deutsch listed before
    // English, so the list is not kept in the order of adding.
    auto m = std::make_unique<TLangManager>();
    m->AddDefaultLanguage("DefaultLang");
    m->ScanLanguageFiles();
    return m;
}

// ---------------------------------------------------------------------------------------
// The built-in English text

TEST_F(LangTest, BuiltInTextHoldsEveryKeyInOrder) {
    // The built-in text is read straight from the running program's own resource, not through a
    // language object.
    std::string raw = LoadResourceText(::GetModuleHandleA(nullptr), "DefaultLang");
    ASSERT_TRUE(raw.starts_with("LanguageName=English\r\n"));
    // A NUL anywhere would cut the text short for a reader that stops at it.
    EXPECT_EQ(raw.find('\0'), std::string::npos);
    std::vector<std::string> keys;
    size_t start = 0;
    while (start < raw.size()) {
        size_t end = raw.find("\r\n", start);
        // Every line, the last included, must end in CR LF; a final line without one fails here.
        ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
        std::string line = raw.substr(start, end - start);
        // A lone LF would end a line for the parser and split it into two keys.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        // Blank lines are allowed and skipped; any other line must have a key before its "=".
        if (!line.empty()) {
            size_t eq = line.find('=');
            ASSERT_NE(eq, std::string::npos) << line;
            keys.push_back(line.substr(0, eq));
        }
        start = end + 2;
    }
    std::vector<std::string> expected(std::begin(BuiltInKeys), std::end(BuiltInKeys));
    // Checks the list size first, so a changed list is reported clearly before the
    // element-by-element comparison.
    ASSERT_EQ(expected.size(), 131u);
    EXPECT_EQ(keys, expected);
}

TEST_F(LangTest, BuiltInTextsStandAsWritten) {
    TLangManager m;
    m.AddDefaultLanguage("DefaultLang");
    ASSERT_NE(m.Default(), nullptr);
    // The built-in language is listed as its display name paired with its resource name.
    ASSERT_EQ(m.Languages().Lines(), std::vector<std::string>{"English=DefaultLang"});
    EXPECT_EQ(m.Default()->LanguageName(), "English");
    // The built-in text has no LanguageId line, so the id keeps its initial 0.
    EXPECT_EQ(m.Default()->LanguageId(), 0);
    // The key "window size" is written in lower case on purpose: a lookup ignores case and still
    // finds "Window Size".
    struct Case {
        const char* key;
        const char* text;
    } cases[] = {
        {"OK", "OK"},
        {"File", "&File"},
        {"BtnNoToAll", "N&o to All"},
        {"BtnIgnore", "Ignore"},
        {"AddItem", "Add entry.."},
        {"Configuration", "Contigure.."},
        {"window size", "Window Size"},
        {"FileNotExists", "File \"%s\" does not exists"},
        {"CloseModifiedTitle2", "You may LOOSE your work"},
        {"BackupFileExistsWarn",
         "Destination file is exists, backup operation will overwrite this file and the current "
         "content will be lost. Are you sure?"},
        {"DisablingQueueItemWarn",
         "Unchecking this item make it won't be launched by Kavrel upon startup\r\nAre you sure "
         "you want to continue?"},
        {"DeleteItemWarn",
         "Deleted item will be removed not only from Kavrel queue, but also from the original "
         "location.\r\nTherefore the startup information maybe lost permanently.\r\n\r\nAre you "
         "sure you want to continue?"},
        {"VisitHomePage", "Visit Home Page"},
    };
    // Each text is compared exactly, spelling and punctuation included, as the resource holds it.
    for (const Case& c : cases)
        EXPECT_EQ(m.Default()->GetItem(c.key), c.text) << c.key;
}

TEST_F(LangTest, EveryKeyConstantIsABuiltInKey) {
    // There are 104 key constants but 131 built-in keys, so some built-in keys have no constant.
    ASSERT_EQ(qvo_LangIDs::Count, 104u);
    TLangManager m;
    m.AddDefaultLanguage("DefaultLang");
    std::set<std::string> seen;
    for (const char* key : qvo_LangIDs::All) {
        // Constants are collected in lower case so that two that differ only in case count as
        // duplicates.
        EXPECT_TRUE(seen.insert(LowerCase(key)).second) << key;
        EXPECT_FALSE(m.Default()->GetItem(key).empty()) << key;
    }
    // This constant holds a blank inside the key, matching the built-in key.
    EXPECT_STREQ(qvo_LangIDs::WindowSize, "Window Size");
    // The credits name the project's own address, the one the program links to.
    std::string visit = m.Default()->GetItem(qvo_LangIDs::VisitUsAt);
    // The home-page address is taken from the product information rather than repeated here, so
    // the text and the link cannot drift apart.
    EXPECT_EQ(visit, std::string("Visit us at ") + KavrelHomePage);
    std::string icons = m.Default()->GetItem(qvo_LangIDs::VisitTobrek);
    EXPECT_NE(icons.find("Icons"), std::string::npos);
    EXPECT_TRUE(icons.ends_with(KavrelHomePage)) << icons;
}

// ---------------------------------------------------------------------------------------
// The language text format

TEST_F(LangTest, TextFormatRules) {
    TLanguage lang;
    // Each line tests one parsing rule; the expectations below name the rule each one shows.
    lang.LoadFromText("LanguageName=Test\r\n"
                      "Eq=a=b==c\r\n"
                      "Dup=zeta\r\n"
                      "dup=alpha\r\n"
                      "Same=x\r\n"
                      "SAME=X\r\n"
                      "\r\n"
                      "\r\n"
                      "Lf=lone\nNext=after lf\n"
                      "Lower=one[newline]two[NEWLINE]three[NewLine]\r\n"
                      ";Comment=kept as a key\r\n"
                      "[Section]\r\n"
                      "NoEquals\r\n"
                      "Spaced = value \r\n");
    // The second column gives the value expected back; keys are looked up regardless of case.
    struct Case {
        const char* key;
        const char* value;
    } cases[] = {
        {"eq", "a=b==c"}, // further "=" belong to the value
        {"DUP", "alpha"}, // the line that sorts first wins
        {"Same", "x"},    // lines equal without regard to case are held once
        {"Lf", "lone"},   // a lone LF ends a line
        {"Next", "after lf"},
        {"Lower", "one\r\ntwo\r\nthree\r\n"}, // every "[NewLine]", in any case
        {";Comment", "kept as a key"},        // there are no comments
        {"[Section]", ""},                    // nor sections
        {"NoEquals", ""},                     // a line without "=" has no key
        {"Spaced ", " value "},               // nothing is trimmed
        {"Spaced", ""},
        {"Missing", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lang.GetItem(c.key), c.value) << c.key;
    // The first of two lines equal without regard to case is the one held.
    size_t same = 0;
    // Items gives the stored lines themselves, which shows the exact spelling kept when case-equal
    // lines collapse.
    for (const std::string& line : lang.Items())
        if (SameText(line, "same=x")) {
            ++same;
            EXPECT_EQ(line, "Same=x");
        }
    EXPECT_EQ(same, 1u);
}

TEST_F(LangTest, HeaderValuesStayUntilALoadCarriesThem) {
    TLanguage lang;
    EXPECT_EQ(lang.LanguageId(), 0);
    EXPECT_EQ(lang.LanguageName(), "");
    lang.LoadFromText("LanguageName=First\r\nLanguageId=1031\r\nOld=1\r\n");
    EXPECT_EQ(lang.LanguageId(), 1031);
    // A load without header lines keeps the previous name and id, but its texts replace all the
    // old texts.
    lang.LoadFromText("New=2\r\n");
    EXPECT_EQ(lang.LanguageId(), 1031);
    EXPECT_EQ(lang.LanguageName(), "First");
    EXPECT_EQ(lang.GetItem("Old"), "") << "a load replaces the texts whole";
    EXPECT_EQ(lang.GetItem("New"), "2");
    struct Case {
        const char* id;
        int32_t expected;
    } ids[] = {{"42", 42}, {"-7", -7}, {"abc", 0}, {"12x", 0}, {"", 0}, {"99999999999", 0}};
    for (const Case& c : ids) {
        lang.LoadFromText(std::string("LanguageName=Second\r\nLanguageId=") + c.id + "\r\n");
        EXPECT_EQ(lang.LanguageId(), c.expected) << c.id;
    }
    EXPECT_EQ(lang.LanguageName(), "Second");
}

TEST_F(LangTest, EmptyNameOrMissingFileLeavesLanguageEmpty) {
    TLanguage empty;
    EXPECT_EQ(empty.Items().Count(), 0u);
    // A missing file raises nothing here and simply leaves the language empty, unlike selecting a
    // vanished file through the manager.
    TLanguage missing(TestProgramFolder() + "no-such-language.lgg");
    EXPECT_EQ(missing.Items().Count(), 0u);
    std::string path = BesideProgram("kavrel-ctor.lgg", GermanText());
    TLanguage loaded(path);
    EXPECT_EQ(loaded.LanguageName(), "Deutsch");
    EXPECT_EQ(loaded.GetItem("OK"), "Gut");
}

TEST_F(LangTest, MissingResourceRaises) {
    TLangManager m;
    // An unknown resource name raises EResNotFound both when added as the default and when loaded
    // directly.
    EXPECT_THROW(m.AddDefaultLanguage("NoSuchLang"), EResNotFound);
    EXPECT_THROW(m.Current().Load("NoSuchLang"), EResNotFound);
    // The failed add leaves no default and no listed language behind.
    EXPECT_EQ(m.Default(), nullptr);
    EXPECT_EQ(m.Languages().Count(), 0u);
}

// ---------------------------------------------------------------------------------------
// The probe and the scan

TEST_F(LangTest, ProbeLooksOnlyAtTheFirst256Bytes) {
    std::string folder = MakeScratchFolder("lang-probe");
    // Worked example for at 200: 12-byte "Pad" lines are added while size + 15 < 200, stopping at
    // 192; then "P=" plus 5 "y" and LF give 8 more bytes, so the tail starts at offset 200.
    auto padded = [](size_t at, const std::string& tail) {
        // Filler lines so that tail begins at byte offset `at`.
        std::string s;
        while (s.size() + 15 < at)
            s += "Pad=xxxxxxx\n";
        s += "P=" + std::string(at - s.size() - 3, 'y') + "\n";
        return s + tail;
    };
    // Guards the helper itself, since every border case below depends on its offsets.
    ASSERT_EQ(padded(200, "Z").size(), 201u);
    ASSERT_EQ(padded(200, "Z")[200], 'Z');
    // With the tail at 235, the 20 characters "LanguageName=Deutsch" fill offsets 235 to 254 and
    // the CR sits at 255, the last probed byte; at 236 the CR falls at 256, and the name is lost.
    struct Case {
        const char* what;
        std::string bytes;
        const char* name;
    } cases[] = {
        {"plain", "LanguageName=Deutsch\r\nOK=Gut\r\n", "Deutsch"},
        {"lone LF", "LanguageName=Deutsch\nOK=Gut\n", "Deutsch"},
        {"blank each side", "LanguageName = Deutsch\r\n", " Deutsch"},
        {"not first line", "OK=Gut\r\nLanguageName=Deutsch\r\n", "Deutsch"},
        {"CR is the last probed byte", padded(256 - 21, "LanguageName=Deutsch\r\n"), "Deutsch"},
        {"line end just beyond", padded(256 - 20, "LanguageName=Deutsch\r\n"), ""},
        {"key across the border", padded(250, "LanguageName=Deutsch\r\n"), ""},
        {"name line far beyond", padded(300, "LanguageName=Deutsch\r\n"), ""},
        {"no line end", "LanguageName=Deutsch", ""},
        {"no equals", "LanguageName\r\n", ""},
        {"key in other case", "languagename=Deutsch\r\n", ""},
        {"empty file", "", ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string path = InFolder(folder, "probe" + std::to_string(n++) + ".lgg", c.bytes);
        EXPECT_EQ(TLangManager::GetLanguageNameOf(path), c.name) << c.what;
    }
    // A missing file raises EOSError, while a bare name is resolved as a resource, which raises
    // EResNotFound when absent.
    EXPECT_THROW(TLangManager::GetLanguageNameOf(folder + "\\missing.lgg"), EOSError);
    EXPECT_THROW(TLangManager::GetLanguageNameOf("NoSuchLang"), EResNotFound);
    EXPECT_EQ(TLangManager::GetLanguageNameOf("DefaultLang"), "English");
}

TEST_F(LangTest, ScanOffersOnlyNamedLanguageFiles) {
    std::string folder = MakeScratchFolder("lang-scan");
    std::string de = InFolder(folder, "de.lgg", GermanText());
    // The name line lies beyond the first 256 bytes, so the probe finds no name and the file is
    // not offered.
    InFolder(folder, "far.lgg", std::string(300, '\n') + "LanguageName=Far\r\n");
    InFolder(folder, "nameless.lgg", "OK=Ok\r\n");
    // Only the exact .lgg extension counts; .txt and .lggx are passed over.
    InFolder(folder, "fr.txt", "LanguageName=Francais\r\n");
    InFolder(folder, "fr.lggx", "LanguageName=Francais\r\n");
    // A directory whose name ends in .lgg is not offered.
    std::string dir = folder + "\\sub.lgg";
    ASSERT_TRUE(CreateDir(dir));
    created_.push_back(dir);
    // A hidden, read-only file is still offered.
    std::string hidden = InFolder(folder, "hidden.lgg", "LanguageName=Hidden\r\n");
    ::SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);

    TLangManager m;
    TStringList list;
    // When a list is given, the lines go there and the manager's own list stays empty.
    m.ScanLanguageFiles(folder, &list); // no final backslash
    // Sorted before comparing, since the scan's order is not fixed here.
    std::sort(list.begin(), list.end());
    EXPECT_EQ(list, (TStringList{"Deutsch=" + de, "Hidden=" + hidden}));
    EXPECT_EQ(m.Languages().Count(), 0u) << "the given list takes the lines";

    // A folder with a trailing backslash gives the same result, this time in the manager's list.
    m.ScanLanguageFiles(folder + "\\");
    EXPECT_EQ(m.Languages().Lines(),
              (std::vector<std::string>{"Deutsch=" + de, "Hidden=" + hidden}));
}

// ---------------------------------------------------------------------------------------
// Choosing a language

TEST_F(LangTest, FileBesideProgramIsOfferedSelectedAndFallsBack) {
    std::string path = BesideProgram("kavrel-test-de.lgg", GermanText());
    auto m = MakeManager();
    EXPECT_EQ(m->Languages().Lines(),
              (std::vector<std::string>{"Deutsch=" + path, "English=DefaultLang"}));
    // Until a language is chosen the built-in texts serve every full translation.
    EXPECT_EQ(m->LangName(), "");
    EXPECT_EQ(m->GetText("Actions"), "&Actions");
    EXPECT_EQ(m->Current().GetItem("Actions"), "");

    EXPECT_TRUE(m->SelectLanguage("Deutsch"));
    EXPECT_EQ(m->LangName(), "Deutsch");
    EXPECT_EQ(m->Current().LanguageName(), "Deutsch");
    EXPECT_EQ(m->Current().LanguageId(), 1031);
    EXPECT_EQ(m->GetText(qvo_LangIDs::OK), "Gut");
    // The [newline] token in the file comes back as CR LF.
    EXPECT_EQ(m->GetText("SaveHint"), "Speichern\r\njetzt");
    // A key the file lacks, or holds with an empty text: the full translation takes the
    // built-in text, the current language alone gives nothing.
    EXPECT_EQ(m->GetText(qvo_LangIDs::Close), "Close");
    EXPECT_EQ(m->GetText(qvo_LangIDs::AddItem), "Add entry..");
    EXPECT_EQ(m->Current().GetItem(qvo_LangIDs::AddItem), "");
    EXPECT_EQ(m->GetTextDef("NoSuchKey", "fallback"), "fallback");
    EXPECT_EQ(m->GetTextDef(qvo_LangIDs::AddItem, "fallback"), "Add entry..");
    // The built-in language does not fall back to itself.
    EXPECT_EQ(m->Default()->GetDefaultItem("OK"), "");
    EXPECT_EQ(m->Current().GetDefaultItem("OK"), "OK");

    EXPECT_TRUE(m->SelectLanguage("English"));
    EXPECT_EQ(m->GetText(qvo_LangIDs::OK), "OK");
    // Selecting English loads the built-in texts into Current, so even the direct lookup now finds
    // them.
    EXPECT_EQ(m->Current().GetItem(qvo_LangIDs::AddItem), "Add entry..");
}

TEST_F(LangTest, SameNameDoesNothingOtherCaseReloads) {
    auto m = MakeManager();
    TRecorder listener;
    // Adding a listener tells it at once, hence one message before any load.
    m->Current().AddListener(&listener);
    ASSERT_EQ(listener.messages.size(), 1u);
    m->SetLangName("English");
    EXPECT_EQ(listener.messages.size(), 2u);
    // The exact same name is taken as no change: nothing is loaded and no listener is told.
    m->SetLangName("English");
    EXPECT_EQ(listener.messages.size(), 2u) << "the same name changes nothing";
    // A name that differs only in letter case is still found, reloads and notifies, and LangName
    // keeps the spelling given.
    EXPECT_TRUE(m->SelectLanguage("english"));
    EXPECT_EQ(listener.messages.size(), 3u) << "another letter case reloads";
    EXPECT_EQ(m->LangName(), "english");
    EXPECT_EQ(m->Current().GetItem("OK"), "OK");
}

TEST_F(LangTest, UnlistedNameFallsBackToBuiltIn) {
    BesideProgram("kavrel-test-de.lgg", GermanText());
    auto m = MakeManager();
    m->SetLangName("Deutsch");
    try {
        // With a built-in language available, an unlisted name loads the built-in texts and then
        // raises a plain Exception, not a derived type.
        m->SetLangName("Klingon");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "The language is not supported! Default language loaded");
        EXPECT_EQ(typeid(e), typeid(Exception));
    }
    EXPECT_EQ(m->LangName(), "English");
    EXPECT_EQ(m->Current().GetItem("OK"), "OK");
    // SelectBuiltIn succeeds because MakeManager added a default language.
    EXPECT_TRUE(m->SelectBuiltIn());
}

TEST_F(LangTest, UnlistedNameWithoutBuiltInChangesNothing) {
    BesideProgram("kavrel-test-de.lgg", GermanText());
    TLangManager m;
    m.ScanLanguageFiles();
    // Without AddDefaultLanguage there is nothing to fall back to, so SelectBuiltIn reports false.
    EXPECT_FALSE(m.SelectBuiltIn());
    m.SetLangName("Deutsch");
    TRecorder listener;
    m.Current().AddListener(&listener);
    try {
        // Here the refusal carries the shorter message and nothing is reloaded: LangName, the
        // texts and the listener's single message all stay as they were.
        m.SelectLanguage("Klingon");
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "The language is not supported");
        EXPECT_EQ(typeid(e), typeid(Exception));
    }
    EXPECT_EQ(m.LangName(), "Deutsch");
    EXPECT_EQ(m.Current().GetItem("OK"), "Gut");
    EXPECT_EQ(listener.messages.size(), 1u);
}

TEST_F(LangTest, SameDisplayNameTakesTheLineThatSortsFirst) {
    BesideProgram("kavrel-test-b.lgg", "LanguageName=Twin\r\nOK=from b\r\n");
    BesideProgram("kavrel-test-a.lgg", "LanguageName=Twin\r\nOK=from a\r\n");
    auto m = MakeManager();
    // Both files are listed under the same display name, next to English.
    EXPECT_EQ(m->Languages().Count(), 3u);
    // The name matches without regard to case, and of the two "Twin=" lines the one for the -a
    // file sorts first and is loaded.
    EXPECT_TRUE(m->SelectLanguage("TWIN"));
    EXPECT_EQ(m->Current().GetItem("OK"), "from a");
    EXPECT_EQ(m->LangName(), "TWIN");
}

TEST_F(LangTest, VanishedFileLeavesLanguageAsItWas) {
    std::string path = BesideProgram("kavrel-test-de.lgg", GermanText());
    auto m = MakeManager();
    m->SetLangName("English");
    ASSERT_TRUE(::DeleteFileA(path.c_str()));
    // The file was listed by the scan but is now gone, so loading it raises EOSError and the
    // current language stays English, with no fall-back and no reload.
    EXPECT_THROW(m->SetLangName("Deutsch"), EOSError);
    EXPECT_EQ(m->LangName(), "English");
    EXPECT_EQ(m->Current().GetItem("OK"), "OK");
    EXPECT_EQ(m->Current().LanguageName(), "English");
}

TEST_F(LangTest, BlankBeforeNameIsPartOfTheDisplayName) {
    // The probe keeps the blank after "=", so the display name is " Spaced", blank included.
    std::string path = BesideProgram("kavrel-test-sp.lgg", "LanguageName = Spaced\r\nOK=Sp\r\n");
    auto m = MakeManager();
    const auto& lines = m->Languages().Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), " Spaced=" + path), lines.end());
    EXPECT_TRUE(m->SelectLanguage(" Spaced"));
    EXPECT_EQ(m->Current().GetItem("OK"), "Sp");
    // Without the blank the name is unlisted, so selecting it raises.
    EXPECT_THROW(m->SetLangName("Spaced"), Exception);
}

// ---------------------------------------------------------------------------------------
// Listeners and bound texts

TEST_F(LangTest, ListenersHearEveryLoadInOrder) {
    std::vector<std::string> log;
    TRecorder first("first", &log), second("second", &log);
    TLanguage lang;
    lang.AddListener(&first);
    lang.AddListener(&second);
    // Adding a listener that is already present neither adds it twice nor tells it again; the log
    // shows one notice per recorder.
    lang.AddListener(&first); // neither added again nor told
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    ASSERT_EQ(first.messages.size(), 1u);
    // The notice a listener gets on being added carries the language it belongs to.
    EXPECT_EQ(first.messages[0].Msg, 1237u);
    EXPECT_EQ(first.messages[0].Language, &lang);
    log.clear();
    // A load tells the listeners in the order they were added.
    lang.LoadFromText("A=1\r\n");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
    lang.RemoveListener(&first);
    log.clear();
    // NotifyListeners can be called on its own; a removed listener no longer hears.
    lang.NotifyListeners();
    EXPECT_EQ(log, (std::vector<std::string>{"second"}));
}

TEST_F(LangTest, ManagerIsCurrentsFirstListener) {
    TLangManager m;
    // The manager puts itself first among Current's listeners and owns Current, so it hears each
    // load before any other listener.
    ASSERT_FALSE(m.Current().Listeners().empty());
    EXPECT_EQ(m.Current().Listeners()[0], &m);
    EXPECT_EQ(m.Current().Owner(), &m);
    EXPECT_EQ(m.GetLanguage(), &m.Current());
}

TEST_F(LangTest, BoundObjectsFollowAChangeOfLanguage) {
    BesideProgram("kavrel-test-de.lgg", GermanText());
    auto m = MakeManager();
    m->SetLangName("English");
    // From here on, AddClient on a TControlStub creates a TTextClient for it.
    RegisterLangClient<TControlStub, TTextClient>();

    TControlStub own;
    // A binding applies its text at once, before any change of language.
    m->AddClient(&own, lckCaption, "Cancel");
    EXPECT_EQ(own.text, "Cancel");
    TRecorder plain;
    // A TRecorder has no registered client class, so it is sent the notice directly, with the
    // data's Value (42) in WParam.
    m->AddClient(&plain, 0, "Cancel", TLangData{42, nullptr});
    ASSERT_EQ(plain.messages.size(), 1u) << "applied at once";
    EXPECT_EQ(plain.messages[0].Msg, 1237u);
    EXPECT_EQ(plain.messages[0].WParam, 42);

    TLangProxy proxy;
    TControlStub caption, hint;
    // Setting the manager registers the proxy; clients added to the proxy then follow the
    // manager's language.
    proxy.SetLangManager(m.get());
    EXPECT_EQ(m->Proxies(), std::vector<TLangProxy*>{&proxy});
    proxy.AddClient(&caption, lckCaption, "OK");
    proxy.AddClient(&hint, lckHint, "AddItem");
    EXPECT_EQ(caption.text, "OK");

    // One selection reaches the manager's own clients and the proxy's clients alike; the plain
    // recorder gets a second notice with the same WParam.
    ASSERT_TRUE(m->SelectLanguage("Deutsch"));
    EXPECT_EQ(own.text, "Abbrechen");
    EXPECT_EQ(caption.text, "Gut");
    EXPECT_EQ(hint.text, "Add entry..") << "an empty text falls back to the built-in one";
    EXPECT_EQ(plain.messages.size(), 2u);
    EXPECT_EQ(plain.messages[1].WParam, 42);

    {
        // This proxy lives only in this block; its destruction removes it from the manager's list.
        TLangProxy closed;
        closed.SetLangManager(m.get());
        EXPECT_EQ(m->Proxies().size(), 2u);
    }
    EXPECT_EQ(m->Proxies(), std::vector<TLangProxy*>{&proxy}) << "a freed proxy leaves";
    // Setting no manager unregisters the proxy and leaves it without a language, so GetTextDef can
    // only return the default given.
    proxy.SetLangManager(nullptr);
    EXPECT_TRUE(m->Proxies().empty());
    EXPECT_EQ(proxy.GetLanguage(), nullptr);
    EXPECT_EQ(proxy.GetTextDef("OK", "none"), "none");
}

TEST_F(LangTest, FailingBindingsAreDroppedOthersGoOn) {
    auto m = MakeManager();
    TRecorder failing, fine;
    // The first text, applied by AddClient, is taken; the one sent on reload raises.
    failing.failAfter = 1; // takes the first text, refuses later ones
    m->AddClient(&failing, 0, "OK");
    m->AddClient(&fine, 0, "OK");
    ASSERT_EQ(m->ClientCount(), 2u);

    TBrokenProxy broken, working;
    broken.SetLangManager(m.get());
    working.SetLangManager(m.get());
    TRecorder inWorking;
    working.AddClient(&inWorking, 0, "OK");
    // Set only after both proxies are bound, so binding itself does not fail.
    broken.broken = true;

    // One reload drops the failing client and the broken proxy, yet the clients and proxy after
    // them are still told: a failure does not stop the rest.
    m->SetLangName("English");
    EXPECT_EQ(m->ClientCount(), 1u);
    EXPECT_EQ(m->Client(0).Instance, &fine);
    EXPECT_EQ(fine.messages.size(), 2u);
    EXPECT_EQ(m->Proxies(), std::vector<TLangProxy*>{&working});
    EXPECT_EQ(inWorking.messages.size(), 2u);
    // A dropped proxy is also detached from the manager.
    EXPECT_EQ(broken.LangManager(), nullptr);
}

TEST_F(LangTest, RebindingKeepsOneClientPerObjectAndKind) {
    auto m = MakeManager();
    m->SetLangName("English");
    TRecorder obj;
    // Kind 7 is an arbitrary number; a client is found by the pair of object and kind.
    TLangClient& c = m->AddClient(&obj, 7, "OK");
    // Binding the same object, kind and key again leaves the client as it is and does not apply it
    // a second time.
    m->AddClient(&obj, 7, "OK");
    EXPECT_EQ(obj.messages.size(), 1u) << "the same key is not applied again";
    // A new key for the same object and kind reuses the same client, changes its key and applies
    // at once.
    TLangClient& again = m->AddClient(&obj, 7, "Cancel");
    EXPECT_EQ(&again, &c);
    EXPECT_EQ(c.Key, "Cancel");
    EXPECT_EQ(obj.messages.size(), 2u);
    m->AddClient(&obj, 8, "OK");
    EXPECT_EQ(m->ClientCount(), 2u) << "another kind is another client";
}

TEST_F(LangTest, LaterRegistrationForADescendantWins) {
    auto m = MakeManager();
    m->SetLangName("English");
    // The button class is registered after its base, so a button gets the button client while a
    // plain control keeps the base one.
    RegisterLangClient<TControlStub, TTextClient>();
    RegisterLangClient<TButtonStub, TButtonTextClient>();
    TControlStub label;
    TButtonStub button;
    m->AddClient(&label, lckCaption, "OK");
    m->AddClient(&button, lckCaption, "OK");
    EXPECT_EQ(label.text, "OK");
    EXPECT_EQ(button.text, "OK [button]");
    EXPECT_EQ(typeid(m->Client(1)), typeid(TButtonTextClient));

    // The class's data check runs first; a refusal binds nothing.
    TButtonStub refused;
    // The client class's data check raises before any client is made, so the count and the
    // object's text stay unchanged.
    EXPECT_THROW(m->AddClient(&refused, lckCaption, "OK", TLangData{-1, nullptr}), Exception);
    EXPECT_EQ(m->ClientCount(), 2u);
    EXPECT_EQ(refused.text, "");

    // The same class registered again takes the new client class in its old place.
    RegisterLangClient<TButtonStub, TTextClient>();
    EXPECT_EQ(LangClientClasses().Count(), 2u);
    // Find goes by the object's dynamic type; an object of an unregistered class gives null.
    EXPECT_EQ(LangClientClasses().Find(&button)->Type, &typeid(TTextClient));
    TRecorder other;
    EXPECT_EQ(LangClientClasses().Find(&other), nullptr);
}

TEST_F(LangTest, ManagerGoneDetachesProxies) {
    TLangProxy proxy;
    TRecorder obj;
    {
        // The manager ends with this block; its destruction must detach the proxy that still
        // points at it.
        auto m = MakeManager();
        proxy.SetLangManager(m.get());
        proxy.AddClient(&obj, 0, "OK");
    }
    EXPECT_EQ(proxy.LangManager(), nullptr);
    // The proxy's clients lose their language too, so GetText returns "".
    EXPECT_EQ(proxy.Client(0).Language, nullptr);
    EXPECT_EQ(proxy.GetText("OK"), "");
}

TEST_F(LangTest, RebindingDropsTheDataItDoesNotTake) {
    auto m = MakeManager();
    RegisterLangClient<TControlStub, TOwningClient>();
    // The static list may hold values from earlier tests, so it is emptied first.
    TOwningClient::dropped.clear();
    TControlStub obj, keys;
    // The first binding keeps its data, so nothing is dropped.
    m->AddClient(&obj, 1, "OK", TLangData{1, &keys});
    EXPECT_TRUE(TOwningClient::dropped.empty()) << "taken by the new client";
    // The rebinding reuses the client and hands the new data (Value 2) to DropData; the client
    // keeps Value 1.
    m->AddClient(&obj, 1, "Cancel", TLangData{2, nullptr});
    EXPECT_EQ(TOwningClient::dropped, std::vector<intptr_t>{2});
    // Data carrying the pointer the client already holds is not dropped, though its Value is 3.
    m->AddClient(&obj, 1, "Cancel", TLangData{3, &keys});
    EXPECT_EQ(TOwningClient::dropped, std::vector<intptr_t>{2}) << "the client's own data stays";
    EXPECT_EQ(m->ClientCount(), 1u);
    EXPECT_EQ(m->Client(0).Data.Value, 1);
}

TEST_F(LangTest, ProxyMovesToAnotherManagerWithoutApplying) {
    auto first = MakeManager();
    auto second = MakeManager();
    first->SetLangName("English");
    TLangProxy other, proxy;
    // The other proxy is bound first, so the moved proxy lands after it in the second manager's
    // list.
    other.SetLangManager(second.get());
    proxy.SetLangManager(first.get());
    TRecorder obj;
    proxy.AddClient(&obj, 0, "OK");
    ASSERT_EQ(obj.messages.size(), 1u);
    EXPECT_EQ(proxy.Client(0).Language, &first->Current());

    // Moving a proxy takes it out of the first manager's list, appends it to the second and points
    // its clients at the second manager's Current without applying any text.
    proxy.SetLangManager(second.get());
    EXPECT_TRUE(first->Proxies().empty());
    EXPECT_EQ(second->Proxies(), (std::vector<TLangProxy*>{&other, &proxy})) << "appended";
    EXPECT_EQ(proxy.Client(0).Language, &second->Current());
    EXPECT_EQ(obj.messages.size(), 1u) << "not applied by the move";
    // Setting the manager a proxy already has changes nothing.
    proxy.SetLangManager(second.get());
    EXPECT_EQ(second->Proxies().size(), 2u) << "the same manager again changes nothing";

    // A reload in the new manager reaches the moved client, while a reload in the old manager,
    // even one that does reload because the case differs, no longer does.
    second->SetLangName("English");
    EXPECT_EQ(obj.messages.size(), 2u);
    first->SetLangName("english");
    EXPECT_EQ(obj.messages.size(), 2u) << "the old manager no longer reaches it";
}

} // namespace
