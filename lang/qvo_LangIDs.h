/*
 * Declares the keys the program's code passes to the language lookups, with one constant per key.
 * All lists them in one array and Count gives their number, both fixed at compile time. A key
 * matches a language line whose text before the first '=' compares equal to it. TLanguage and
 * TLangClients take keys as std::string_view, so the constants can be passed to them directly.
 */
#pragma once
// The language keys the program's own code looks texts up by. Each constant's text is the key
// itself, so a key reaches the language lookups as the plain string. Keys compare without regard
// to case; they are written here as the built-in English text writes them. The one key with a
// blank in it ("Window Size") is spelt without the blank as a name.
#include <cstddef>

namespace qvo_LangIDs {

// Each inline constexpr array is one object shared by every file that includes this header; sizeof
// counts the terminating zero, so sizeof(OK) is 3 while the key OK has two characters.
inline constexpr char OK[] = "OK";
inline constexpr char Cancel[] = "Cancel";
inline constexpr char Actions[] = "Actions";
// Language is a key of its own; the header lines LanguageName and LanguageId that the language
// loader reads are not looked up through these constants.
inline constexpr char Language[] = "Language";
inline constexpr char Help[] = "Help";
inline constexpr char System[] = "System";
inline constexpr char Active[] = "Active";
inline constexpr char Inactive[] = "Inactive";
inline constexpr char GUI[] = "GUI";
inline constexpr char GUIless[] = "GUIless";
inline constexpr char Donate[] = "Donate";
inline constexpr char Close[] = "Close";
inline constexpr char RefreshList[] = "RefreshList";
// A Hint key is looked up on its own: a language with RefreshList but without RefreshListHint
// yields a text for the first and an empty one for the second, and the clients keep what the
// object shows for an empty text.
inline constexpr char RefreshListHint[] = "RefreshListHint";
inline constexpr char AddItem[] = "AddItem";
inline constexpr char AddItemHint[] = "AddItemHint";
inline constexpr char OpenDlgTitle[] = "OpenDlgTitle";
inline constexpr char EditItem[] = "EditItem";
inline constexpr char EditItemHint[] = "EditItemHint";
inline constexpr char BackupDialogTitle[] = "BackupDialogTitle";
inline constexpr char RestoreDialogTitle[] = "RestoreDialogTitle";
inline constexpr char DeleteItem[] = "DeleteItem";
inline constexpr char DeleteItemHint[] = "DeleteItemHint";
inline constexpr char Save[] = "Save";
inline constexpr char SaveHint[] = "SaveHint";
inline constexpr char Configuration[] = "Configuration";
inline constexpr char ConfigurationHint[] = "ConfigurationHint";
inline constexpr char Activate[] = "Activate";
inline constexpr char ActivateHint[] = "ActivateHint";
inline constexpr char Deactivate[] = "Deactivate";
inline constexpr char DeactivateHint[] = "DeactivateHint";
inline constexpr char DeactivateWarn[] = "DeactivateWarn";
inline constexpr char HomePage[] = "HomePage";
inline constexpr char HomePageHint[] = "HomePageHint";
inline constexpr char Donation[] = "Donation";
inline constexpr char DonationHint[] = "DonationHint";
inline constexpr char About[] = "About";
inline constexpr char AboutQivo[] = "AboutQivo";
inline constexpr char AboutHint[] = "AboutHint";
inline constexpr char HelpContent[] = "HelpContent";
inline constexpr char HelpContentHint[] = "HelpContentHint";
inline constexpr char QuitAppl[] = "QuitAppl";
inline constexpr char QuitApplHint[] = "QuitApplHint";
inline constexpr char DivideDelayEqually[] = "DivideDelayEqually";
inline constexpr char BackupFileExistsWarn[] = "BackupFileExistsWarn";
inline constexpr char SaveBeforeBackupMsg[] = "SaveBeforeBackupMsg";
inline constexpr char BackupFiles[] = "BackupFiles";
inline constexpr char AllFiles[] = "AllFiles";
inline constexpr char Name[] = "Name";
inline constexpr char Command[] = "Command";
inline constexpr char Delay[] = "Delay";
inline constexpr char Location[] = "Location";
inline constexpr char OriLocation[] = "OriLocation";
inline constexpr char SysStartupItems[] = "SysStartupItems";
inline constexpr char OptStartupItems[] = "OptStartupItems";
inline constexpr char EditStartupItem[] = "EditStartupItem";
inline constexpr char Seconds[] = "Seconds";
// The blank is part of the key, since TSortedStrings::NameOf takes everything before the first
// '=': a line "Window Size=…" supplies this text and a line "WindowSize=…" does not.
inline constexpr char WindowSize[] = "Window Size";
inline constexpr char ProcessPriority[] = "ProcessPriority";
inline constexpr char WaitUntilItemActive[] = "WaitUntilItemActive";
inline constexpr char PauseUntilItemClose[] = "PauseUntilItemClose";
inline constexpr char Normal[] = "Normal";
inline constexpr char Idle[] = "Idle";
inline constexpr char Maximized[] = "Maximized";
inline constexpr char Minimized[] = "Minimized";
inline constexpr char Hidden[] = "Hidden";
inline constexpr char RealTime[] = "RealTime";
inline constexpr char High[] = "High";
inline constexpr char NoItemName[] = "NoItemName";
inline constexpr char NoCommandMsg[] = "NoCommandMsg";
inline constexpr char FileNotExists[] = "FileNotExists";
inline constexpr char AboutToDeleteItem[] = "AboutToDeleteItem";
inline constexpr char DeleteItemWarn[] = "DeleteItemWarn";
inline constexpr char CloseStillModifiedMsg[] = "CloseStillModifiedMsg";
// CloseModifiedTitle2 and CloseStillModifiedMsg2 are keys separate from CloseStillModifiedMsg;
// this list holds no CloseModifiedTitle without the 2.
inline constexpr char CloseModifiedTitle2[] = "CloseModifiedTitle2";
inline constexpr char CloseStillModifiedMsg2[] = "CloseStillModifiedMsg2";
inline constexpr char CloseInactiveTitle[] = "CloseInactiveTitle";
inline constexpr char CloseInactiveMsg[] = "CloseInactiveMsg";
inline constexpr char ChooseLoader[] = "ChooseLoader";
inline constexpr char ChooseLoaderMsg[] = "ChooseLoaderMsg";
inline constexpr char GuilessLoader[] = "GuilessLoader";
inline constexpr char GuilessLoaderHint[] = "GuilessLoaderHint";
inline constexpr char GuiLoader[] = "GuiLoader";
inline constexpr char GuiLoaderHint[] = "GuiLoaderHint";
inline constexpr char ChooseScope[] = "ChooseScope";
inline constexpr char ChooseScopeMsg[] = "ChooseScopeMsg";
// ChooseScopeMsg2 is looked up apart from ChooseScopeMsg; a language supplying one but not the
// other leaves the missing one empty.
inline constexpr char ChooseScopeMsg2[] = "ChooseScopeMsg2";
inline constexpr char ScopeOnlyMyAcct[] = "ScopeOnlyMyAcct";
inline constexpr char ScopeAllUsers[] = "ScopeAllUsers";
inline constexpr char CanNotDeleteItem[] = "CanNotDeleteItem";
inline constexpr char CanNotModifyItem[] = "CanNotModifyItem";
inline constexpr char ItemReaddedTitle[] = "ItemReaddedTitle";
inline constexpr char ItemReaddedPrompt[] = "ItemReaddedPrompt";
inline constexpr char DisablingSysItemWarn[] = "DisablingSysItemWarn";
inline constexpr char DisablingQueueItemWarn[] = "DisablingQueueItemWarn";
inline constexpr char NotElevatedTitle[] = "NotElevatedTitle";
inline constexpr char NotElevatedMsg[] = "NotElevatedMsg";
inline constexpr char NoQueuedItemMsg[] = "NoQueuedItemMsg";
inline constexpr char MaxDelayTitle[] = "MaxDelayTitle";
inline constexpr char MaxDelayPrompt[] = "MaxDelayPrompt";
inline constexpr char VisitUsAt[] = "VisitUsAt";
inline constexpr char QivoShortDesc[] = "QivoShortDesc";
inline constexpr char VisitHomePage[] = "VisitHomePage";
inline constexpr char VisitTobrek[] = "VisitTobrek";

// Every key above, in the built-in text's order: a translator's tool or a check of a language
// file walks this list.
inline constexpr const char* All[] = {
    OK,
    Cancel,
    Actions,
    Language,
    Help,
    System,
    Active,
    Inactive,
    GUI,
    GUIless,
    Donate,
    Close,
    RefreshList,
    RefreshListHint,
    AddItem,
    AddItemHint,
    OpenDlgTitle,
    EditItem,
    EditItemHint,
    BackupDialogTitle,
    RestoreDialogTitle,
    DeleteItem,
    DeleteItemHint,
    Save,
    SaveHint,
    Configuration,
    ConfigurationHint,
    Activate,
    ActivateHint,
    Deactivate,
    DeactivateHint,
    DeactivateWarn,
    HomePage,
    HomePageHint,
    Donation,
    DonationHint,
    About,
    AboutQivo,
    AboutHint,
    HelpContent,
    HelpContentHint,
    QuitAppl,
    QuitApplHint,
    DivideDelayEqually,
    BackupFileExistsWarn,
    SaveBeforeBackupMsg,
    BackupFiles,
    AllFiles,
    Name,
    Command,
    Delay,
    Location,
    OriLocation,
    SysStartupItems,
    OptStartupItems,
    EditStartupItem,
    Seconds,
    WindowSize,
    ProcessPriority,
    WaitUntilItemActive,
    PauseUntilItemClose,
    Normal,
    Idle,
    Maximized,
    Minimized,
    Hidden,
    RealTime,
    High,
    NoItemName,
    NoCommandMsg,
    FileNotExists,
    AboutToDeleteItem,
    DeleteItemWarn,
    CloseStillModifiedMsg,
    CloseModifiedTitle2,
    CloseStillModifiedMsg2,
    CloseInactiveTitle,
    CloseInactiveMsg,
    ChooseLoader,
    ChooseLoaderMsg,
    GuilessLoader,
    GuilessLoaderHint,
    GuiLoader,
    GuiLoaderHint,
    ChooseScope,
    ChooseScopeMsg,
    ChooseScopeMsg2,
    ScopeOnlyMyAcct,
    ScopeAllUsers,
    CanNotDeleteItem,
    CanNotModifyItem,
    ItemReaddedTitle,
    ItemReaddedPrompt,
    DisablingSysItemWarn,
    DisablingQueueItemWarn,
    NotElevatedTitle,
    NotElevatedMsg,
    NoQueuedItemMsg,
    MaxDelayTitle,
    MaxDelayPrompt,
    VisitUsAt,
    QivoShortDesc,
    VisitHomePage,
    VisitTobrek,
};
// Dividing the array's size by one entry's size counts the entries: with 8-byte pointers and N
// entries, sizeof(All) is 8N and Count is N. A key added above but left out of All is not counted.
inline constexpr size_t Count = sizeof(All) / sizeof(All[0]);

} // namespace qvo_LangIDs
