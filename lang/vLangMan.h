#pragma once
// Localisation: every text the user sees is looked up by key in the current language, then in
// the built-in English text, then in the caller's default. A language (TLanguage) holds the
// lines of one language text; the language manager (TLangManager, one per process) keeps the
// languages on offer and the current one, and re-applies every bound text when the current
// language is loaded again.
//
// Language text format (the built-in "DefaultLang" resource and "*.lgg" files alike): 8-bit
// lines in the system code page, each a key, "=" and a value; keys compare without regard to
// case; "[NewLine]" in a value reads as CR LF. Texts are data: they are shown as they stand and
// never used as a printf format.
#include "base/Exceptions.h"
#include "base/MessageObject.h"
#include "base/SysUtils.h"
#include <windows.h>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

class TLanguage;
class TLangManager;
class TLangProxy;

// ---------------------------------------------------------------------------------------
// Messages between objects of the process (no window is involved)

// "The current language has been (re)loaded": a language sends it to its listeners after every
// load, and a plain language client sends it to the object it is bound to.
constexpr uint32_t LM_LANGCHANGED = 1237;

// Messages reach objects through TMessageObject::Dispatch (base/MessageObject.h); a language
// puts itself in TMessage::Language.

// A resource that the program's module does not hold.
class EResNotFound : public Exception {
public:
    using Exception::Exception;
};

// ---------------------------------------------------------------------------------------
// Helpers

// Compares two texts without regard to case, in the order the user's locale sorts them
// (below zero, zero or above zero).
int CompareLangText(std::string_view a, std::string_view b);
inline bool SameLangText(std::string_view a, std::string_view b) {
    return CompareLangText(a, b) == 0;
}

// Whether a language source names a file (it has a folder part) rather than a resource of the
// program's own module.
bool IsLanguageFile(std::string_view source);

// The whole RCDATA resource of a module as text; raises EResNotFound when it is missing.
std::string LoadResourceText(HMODULE module, const std::string& resourceName);

// Turns every "[NewLine]" (in any letter case) into CR LF.
std::string ExpandNewLines(std::string_view value);

// A list of text lines kept sorted without regard to case; a line equal to one already held
// (without regard to case) is not added again. Lines of the form name "=" value.
class TSortedStrings {
public:
    // Adds the line at its sorted place; answers false when an equal line is held already.
    bool Add(const std::string& line);
    // Replaces the lines with the given ones, sorted; of lines equal without regard to case the
    // first given is kept.
    void Assign(std::vector<std::string> lines);
    void Clear() noexcept { lines_.clear(); }

    size_t Count() const noexcept { return lines_.size(); }
    const std::string& operator[](size_t index) const { return lines_[index]; }
    const std::vector<std::string>& Lines() const noexcept { return lines_; }
    auto begin() const noexcept { return lines_.begin(); }
    auto end() const noexcept { return lines_.end(); }

    // The parts of a line: everything before the first "=" and everything after it. A line
    // without "=" has no name.
    static bool HasName(std::string_view line) { return line.find('=') != std::string_view::npos; }
    static std::string_view NameOf(std::string_view line);
    static std::string_view ValueOf(std::string_view line);

private:
    std::vector<std::string> lines_;
};

// ---------------------------------------------------------------------------------------
// Language

class TLanguage {
public:
    // Loads the file when fileName names an existing one; otherwise the language stays empty.
    explicit TLanguage(const std::string& fileName = std::string());
    ~TLanguage(); // listeners are not told
    TLanguage(const TLanguage&) = delete;
    TLanguage& operator=(const TLanguage&) = delete;

    // A name with a folder part is a file, read whole; any other name is an RCDATA resource of
    // the program's own module. The texts are replaced only once the new text has been read,
    // so a failed load leaves the language as it was. Then the header is read and the
    // listeners are told.
    void Load(const std::string& name);
    void LoadFromResource(HMODULE instance, const std::string& resourceName);
    // The same from text in memory.
    void LoadFromText(std::string_view text);
    // Takes the display name and the id from the header keys, each only when present.
    void ReadHeader();
    void Clear();

    // The value of the first line (in sorted order) whose key matches, "[NewLine]" turned into
    // CR LF; empty when there is none. No fall-back.
    std::string GetItem(std::string_view key) const;
    // The built-in language's text for the key, when the owner has one that is not this one.
    std::string GetDefaultItem(std::string_view key) const;
    // This language, then the built-in language, then defaultText; an empty text counts as
    // missing at each step.
    std::string Translate(std::string_view key, std::string_view defaultText) const;

    // A new listener is told at once; one already listed is neither added again nor told.
    void AddListener(TMessageObject* listener);
    // A listener that goes away before the language leaves the list (nothing is told).
    void RemoveListener(TMessageObject* listener);
    // Tells every listener, in the order they were added, through its own message dispatch.
    void NotifyListeners();

    const TSortedStrings& Items() const noexcept { return items_; }
    const std::vector<TMessageObject*>& Listeners() const noexcept { return listeners_; }
    int32_t LanguageId() const noexcept { return languageId_; }
    const std::string& LanguageName() const noexcept { return languageName_; }
    TLangManager* Owner() const noexcept { return owner_; }
    void SetOwner(TLangManager* owner) noexcept { owner_ = owner; }

private:
    // Line of the first occurrence of a key, or none.
    const std::string* FindLine(std::string_view key) const;
    void SetItems(std::string_view text);

    struct KeyLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const {
            return CompareLangText(a, b) < 0;
        }
    };

    TSortedStrings items_;
    // Each key's first line in sorted order; the lookups go through it.
    std::map<std::string, size_t, KeyLess> index_;
    std::vector<TMessageObject*> listeners_;
    int32_t languageId_ = 0;
    std::string languageName_;
    TLangManager* owner_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// Language clients: one text of an object bound to one key

// What a client sets on its object; any other value leaves the change to the object itself.
enum TLangClientKind : uint8_t { lckCaption = 1, lckHint = 2 };

// The value given when a text is bound: a number, or an object for clients that need one.
struct TLangData {
    intptr_t Value = 0;
    TMessageObject* Object = nullptr;
};

class TLangClient {
public:
    TLangClient(TMessageObject* instance, std::string key, uint8_t kind, const TLangData& data)
        : Instance(instance), Key(std::move(key)), Kind(kind), Data(data) {}
    virtual ~TLangClient() = default;
    TLangClient(const TLangClient&) = delete;
    TLangClient& operator=(const TLangClient&) = delete;

    // Puts the text on the object. The plain client sends the object LM_LANGCHANGED with the
    // data's Value, so an object can react to a change of language by itself.
    virtual void Apply();
    // Refuses data the client class cannot work with (raises); called before a client is made.
    static void CheckData(const TLangData& data) { (void)data; }
    // Data given for an object and kind that has its client already is not taken; a client
    // class that owns its data frees it here.
    static void DropData(const TLangData& data) noexcept { (void)data; }

    // The full translation of Key with an empty default; empty without a language or a key.
    std::string GetText() const;

    TLanguage* Language = nullptr; // set by its holder
    TMessageObject* Instance;      // the bound object, not owned
    std::string Key;
    uint8_t Kind;
    TLangData Data;
};

// A client class as the registry keeps it: how to make one and how to check its data.
struct TLangClientClass {
    using TCreate = std::unique_ptr<TLangClient> (*)(TMessageObject* instance,
                                                     const std::string& key, uint8_t kind,
                                                     const TLangData& data);
    const std::type_info* Type = nullptr;
    TCreate Create = nullptr;
    void (*CheckData)(const TLangData& data) = nullptr;
    void (*DropData)(const TLangData& data) noexcept = nullptr;

    template <class TClient> static TLangClientClass Of() {
        return {&typeid(TClient),
                [](TMessageObject* instance, const std::string& key, uint8_t kind,
                   const TLangData& data) -> std::unique_ptr<TLangClient> {
                    return std::make_unique<TClient>(instance, key, kind, data);
                },
                &TClient::CheckData, &TClient::DropData};
    }
};

// Which client class serves which kind of object. Later registrations are searched first, so a
// registration for a descendant class overrides one for its ancestor.
class TLangClientClasses {
public:
    using TIsInstance = bool (*)(const TMessageObject* object);
    // The same component class registered again takes the new client class in its old place.
    void Register(const std::type_info& componentClass, TIsInstance isInstance,
                  const TLangClientClass& clientClass);
    // The client class of the last entry whose component class the object is an instance of
    // (the class itself or a descendant); none when nothing matches.
    const TLangClientClass* Find(const TMessageObject* object) const;
    size_t Count() const noexcept { return entries_.size(); }
    void Clear() noexcept { entries_.clear(); }

private:
    struct TEntry {
        const std::type_info* ComponentClass;
        TIsInstance IsInstance;
        TLangClientClass ClientClass;
    };
    std::vector<TEntry> entries_;
};

// The process's registry, made at the first use and freed when the program ends.
TLangClientClasses& LangClientClasses();

template <class TComponent, class TClient> void RegisterLangClient() {
    LangClientClasses().Register(
        typeid(TComponent),
        [](const TMessageObject* object) {
            return dynamic_cast<const TComponent*>(object) != nullptr;
        },
        TLangClientClass::Of<TClient>());
}

// A holder of language clients (a window's proxy, or the manager itself). On LM_LANGCHANGED it
// applies every client again.
class TLangClients : public TMessageObject {
public:
    TLangClients() = default;
    ~TLangClients() override; // frees its clients
    TLangClients(const TLangClients&) = delete;
    TLangClients& operator=(const TLangClients&) = delete;

    // The language the clients read; none for a holder that follows no manager.
    virtual TLanguage* GetLanguage() const = 0;

    // Binds one text of an object to a key and applies it at once. An object bound already with
    // the same kind keeps its one client, which takes the new key (and is applied when the key
    // changed); the data given is not taken (the client class drops it). Otherwise the registered
    // client class for the object (the plain client when none) checks the data (its exception
    // passes, nothing is bound), then the client is made, appended and applied.
    TLangClient& AddClient(TMessageObject* object, uint8_t kind, const std::string& key,
                           const TLangData& data = {});
    // The full translation in the holder's language; the default without a language.
    std::string GetText(std::string_view key) const;
    std::string GetTextDef(std::string_view key, std::string_view defaultText) const;

    size_t ClientCount() const noexcept { return clients_.size(); }
    TLangClient& Client(size_t index) const { return *clients_[index]; }

    void Dispatch(TMessage& message) override;

protected:
    // Applies every client from the first; a client whose text cannot be applied is dropped
    // (removed and freed, its failure swallowed) and the next one follows.
    void ApplyClients();
    void SetClientsLanguage(TLanguage* language) noexcept;

private:
    std::vector<std::unique_ptr<TLangClient>> clients_;
};

// The clients of one window, following the process's language manager. The window owns it.
class TLangProxy : public TLangClients {
public:
    TLangProxy() = default;
    ~TLangProxy() override; // leaves its manager's list

    TLangManager* LangManager() const noexcept { return manager_; }
    // Leaves the old manager's list, joins the new one's (at its end) and gives every client the
    // new manager's language; the texts are applied again at the next change of language.
    void SetLangManager(TLangManager* manager);
    TLanguage* GetLanguage() const override;

private:
    friend class TLangManager;
    TLangManager* manager_ = nullptr;
};

// ---------------------------------------------------------------------------------------
// Language manager

class TLangManager : public TLangClients {
public:
    // Creates the empty current language and becomes its first listener.
    TLangManager();
    // Proxies still following the manager are detached (their clients lose their language).
    ~TLangManager() override;

    // Offers the built-in language of the program's resource and loads it as the default
    // language, when the resource's probe yields a display name (nothing happens otherwise).
    // A missing resource raises EResNotFound.
    void AddDefaultLanguage(const std::string& resourceName);
    // Offers every "*.lgg" file of the folder (the program's folder when empty) whose probe
    // yields a display name, as a line "name=full path" added to list (to Languages when list
    // is absent). Folders and files that cannot be read are passed over.
    void ScanLanguageFiles(const std::string& folder = std::string(), TStringList* list = nullptr);
    // The display name of a language source (a file when it has a folder part, else a resource
    // of the program's module) from its first 256 bytes only: the text between the "=" after the
    // first "LanguageName" and the first CR after it (the first LF when no CR follows). Empty
    // when any of the three is missing from those bytes.
    static std::string GetLanguageNameOf(const std::string& source);

    const std::string& LangName() const noexcept { return langName_; }
    // Loads the offered language of that display name (compared without regard to case) and
    // stores the name as given; the same name (compared with case) does nothing. A name not on
    // offer selects the built-in language, when there is one, and raises either way.
    void SetLangName(const std::string& value);
    // Selects the first offered language (in sorted order) that is a resource.
    bool SelectBuiltIn();
    // SetLangName, then whether the name is now the current one.
    bool SelectLanguage(const std::string& name);

    TLanguage* GetLanguage() const override { return current_.get(); }
    TLanguage& Current() const noexcept { return *current_; }
    TLanguage* Default() const noexcept { return default_.get(); }
    TSortedStrings& Languages() noexcept { return languages_; }
    const TSortedStrings& Languages() const noexcept { return languages_; }
    const std::vector<TLangProxy*>& Proxies() const noexcept { return proxies_; }

    // On LM_LANGCHANGED: its own clients, then each proxy's in list order; a proxy whose
    // handling raises leaves the list.
    void Dispatch(TMessage& message) override;

private:
    friend class TLangProxy;
    std::unique_ptr<TLanguage> current_;
    std::unique_ptr<TLanguage> default_;
    TSortedStrings languages_;
    std::vector<TLangProxy*> proxies_;
    std::string langName_;
};

// The texts SetLangName raises with.
inline constexpr char LangNotSupportedDefaultLoaded[] =
    "The language is not supported! Default language loaded";
inline constexpr char LangNotSupported[] = "The language is not supported";
