/*
 * Loads language texts, lines of the form "Name=Value", from a file or an RCDATA resource into a
 * sorted list with an index of names. TLanguage::Translate looks a key up in its own texts, then
 * in the manager's default language, then uses the caller's default. Each load notifies listeners
 * with LM_LANGCHANGED. TLangManager listens to its current language, applies its own clients and
 * forwards the message to every TLangProxy linked to it. A TLangProxy holds one window's client
 * bindings. A source naming a file is told from a resource name by a backslash or colon in it.
 */
#include "vLangMan.h"
#include "base/Handles.h"
#include "base/Streams.h"
#include <algorithm>
#include <cstring>

namespace {

// The header lines that ReadHeader and GetLanguageNameOf look for among the texts.
constexpr char LanguageNameKey[] = "LanguageName";
constexpr char LanguageIdKey[] = "LanguageId";
// The probe looks at no more of a language source than this.
constexpr size_t ProbeSize = 256;

// Only A to Z are lowered; bytes from 128 up compare as they are, and a shorter prefix sorts
// first: "ab" against "ABC" gives -1.
int AsciiCompareText(std::string_view a, std::string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Splits a text into lines at CR LF, a lone LF or a lone CR.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

// A whole number as the header's "LanguageId" holds it; 0 when the value is not one.
int32_t ToLanguageId(std::string_view value) {
    // Leading blanks are skipped but trailing ones are not: " -12" gives -12 and "12 " gives 0;
    // "-" alone and "" also give 0.
    size_t i = 0;
    while (i < value.size() && value[i] == ' ')
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
    if (i == value.size()) return 0;
    int64_t n = 0;
    for (; i < value.size(); ++i) {
        if (value[i] < '0' || value[i] > '9') return 0;
        n = n * 10 + (value[i] - '0');
        // The limit is INT32_MAX + 1 so that "-2147483648" survives to be negated into INT32_MIN,
        // while "+2147483648" passes here and is refused below.
        if (n > int64_t(INT32_MAX) + 1) return 0;
    }
    if (negative) n = -n;
    if (n > INT32_MAX || n < INT32_MIN) return 0;
    return static_cast<int32_t>(n);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Helpers

int CompareLangText(std::string_view a, std::string_view b) {
    // CompareStringA takes int lengths, hence the guard; its results 1, 2 and 3 minus CSTR_EQUAL
    // become -1, 0 and 1, and its failure value 0 falls through to the ASCII comparison.
    if (a.size() < INT32_MAX && b.size() < INT32_MAX) {
        int r = ::CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.data(),
                                 static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()));
        if (r != 0) return r - CSTR_EQUAL;
    }
    return AsciiCompareText(a, b);
}

// "C:\\lang\\en.lgg" counts as a file; a bare "en.lgg" has neither a backslash nor a colon and is
// taken as a resource name.
bool IsLanguageFile(std::string_view source) {
    return source.find_last_of("\\:") != std::string_view::npos;
}

std::string LoadResourceText(HMODULE module, const std::string& resourceName) {
    HRSRC info = ::FindResourceA(module, resourceName.c_str(), MAKEINTRESOURCEA(10)); // RCDATA
    HGLOBAL data = info ? ::LoadResource(module, info) : nullptr;
    const void* bytes = data ? ::LockResource(data) : nullptr;
    if (!bytes) throw EResNotFound("Resource " + resourceName + " not found");
    // The resource bytes are copied with their size from SizeofResource, so no terminating zero is
    // needed in the resource.
    return std::string(static_cast<const char*>(bytes), ::SizeofResource(module, info));
}

// The token is matched without regard to ASCII case: "a[newline]b" gives "a\r\nb".
std::string ExpandNewLines(std::string_view value) {
    static constexpr std::string_view token = "[NewLine]";
    std::string r;
    r.reserve(value.size());
    size_t i = 0;
    while (i < value.size()) {
        if (value.size() - i >= token.size() &&
            AsciiCompareText(value.substr(i, token.size()), token) == 0) {
            r += "\r\n";
            i += token.size();
        } else {
            r += value[i++];
        }
    }
    return r;
}

// Keeps the list in CompareLangText order; a line equal to one already held, ignoring case, is
// refused and gives false. The whole line is compared, not just its name.
bool TSortedStrings::Add(const std::string& line) {
    auto at = std::lower_bound(
        lines_.begin(), lines_.end(), line,
        [](const std::string& a, const std::string& b) { return CompareLangText(a, b) < 0; });
    if (at != lines_.end() && CompareLangText(*at, line) == 0) return false;
    lines_.insert(at, line);
    return true;
}

// stable_sort keeps equal lines in source order, so unique keeps the first one of each run;
// lookups depend on this order.
void TSortedStrings::Assign(std::vector<std::string> lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        return CompareLangText(a, b) < 0;
    });
    lines.erase(std::unique(lines.begin(), lines.end(),
                            [](const std::string& a, const std::string& b) {
                                return CompareLangText(a, b) == 0;
                            }),
                lines.end());
    lines_ = std::move(lines);
}

// No '=' gives an empty view; "A=b=c" has the name "A" and the value "b=c".
std::string_view TSortedStrings::NameOf(std::string_view line) {
    size_t p = line.find('=');
    return p == std::string_view::npos ? std::string_view() : line.substr(0, p);
}

std::string_view TSortedStrings::ValueOf(std::string_view line) {
    size_t p = line.find('=');
    return p == std::string_view::npos ? std::string_view() : line.substr(p + 1);
}

// ---------------------------------------------------------------------------------------
// Language

TLanguage::TLanguage(const std::string& fileName) {
    // An empty or missing file name leaves the language without texts rather than throwing.
    if (!fileName.empty() && FileExists(fileName)) Load(fileName);
}

TLanguage::~TLanguage() {
    Clear();
}

void TLanguage::Load(const std::string& name) {
    if (IsLanguageFile(name)) {
        std::vector<uint8_t> bytes = ReadFileBytes(name);
        LoadFromText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } else {
        LoadFromResource(::GetModuleHandleA(nullptr), name);
    }
}

void TLanguage::LoadFromResource(HMODULE instance, const std::string& resourceName) {
    LoadFromText(LoadResourceText(instance, resourceName));
}

// The header is read from the new texts before listeners hear of the change, so they see the new
// name and id.
void TLanguage::LoadFromText(std::string_view text) {
    SetItems(text);
    ReadHeader();
    NotifyListeners();
}

// The list and index are built in locals and moved in at the end, so a throw part way through
// leaves the previous texts in place.
void TLanguage::SetItems(std::string_view text) {
    TSortedStrings items;
    items.Assign(SplitLines(text));
    std::map<std::string, size_t, KeyLess> index;
    for (size_t i = 0; i < items.Count(); ++i) {
        if (!TSortedStrings::HasName(items[i])) continue;
        index.emplace(std::string(TSortedStrings::NameOf(items[i])), i); // the first one stays
    }
    items_ = std::move(items);
    index_ = std::move(index);
}

// A text without these header lines keeps the name and id from the previous load.
void TLanguage::ReadHeader() {
    if (const std::string* line = FindLine(LanguageNameKey))
        languageName_ = std::string(TSortedStrings::ValueOf(*line));
    if (const std::string* line = FindLine(LanguageIdKey))
        languageId_ = ToLanguageId(TSortedStrings::ValueOf(*line));
}

void TLanguage::Clear() {
    items_.Clear();
    index_.clear();
}

const std::string* TLanguage::FindLine(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second];
}

// A missing key and a key with an empty value both give an empty string, which every caller treats
// as missing.
std::string TLanguage::GetItem(std::string_view key) const {
    const std::string* line = FindLine(key);
    return line ? ExpandNewLines(TSortedStrings::ValueOf(*line)) : std::string();
}

std::string TLanguage::GetDefaultItem(std::string_view key) const {
    // The default language is skipped when it is this one, so its own lookup is not done twice;
    // without an owner nothing falls back.
    if (owner_ && owner_->Default() && owner_->Default() != this)
        return owner_->Default()->GetItem(key);
    return {};
}

// For a key absent here but present in the default language, the default's text is used; if both
// lack it, defaultText is returned.
std::string TLanguage::Translate(std::string_view key, std::string_view defaultText) const {
    std::string text = GetItem(key);
    if (text.empty()) text = GetDefaultItem(key);
    if (text.empty()) text = defaultText;
    return text;
}

// Null and repeated listeners are ignored; a new listener is told at once so it shows the current
// texts straight away.
void TLanguage::AddListener(TMessageObject* listener) {
    if (!listener || std::find(listeners_.begin(), listeners_.end(), listener) != listeners_.end())
        return;
    listeners_.push_back(listener);
    TMessage message;
    message.Msg = LM_LANGCHANGED;
    message.Language = this;
    listener->Dispatch(message);
}

void TLanguage::RemoveListener(TMessageObject* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void TLanguage::NotifyListeners() {
    // By index: a listener may join while it is being told.
    for (size_t i = 0; i < listeners_.size(); ++i) {
        TMessage message;
        message.Msg = LM_LANGCHANGED;
        message.Language = this;
        listeners_[i]->Dispatch(message);
    }
}

// ---------------------------------------------------------------------------------------
// Language clients

void TLangClient::Apply() {
    // The base client lets the object handle the change itself, passing Data.Value in WParam.
    if (!Instance) return;
    TMessage message;
    message.Msg = LM_LANGCHANGED;
    message.WParam = Data.Value;
    Instance->Dispatch(message);
}

std::string TLangClient::GetText() const {
    // The empty default keeps a missing key empty, so clients leave the object unchanged.
    if (!Language || Key.empty()) return {};
    return Language->Translate(Key, "");
}

void TLangClientClasses::Register(const std::type_info& componentClass, TIsInstance isInstance,
                                  const TLangClientClass& clientClass) {
    // Registering a class again replaces only its client class; its IsInstance test and place in
    // the order stay.
    for (TEntry& entry : entries_) {
        if (*entry.ComponentClass == componentClass) {
            entry.ClientClass = clientClass;
            return;
        }
    }
    entries_.push_back({&componentClass, isInstance, clientClass});
}

const TLangClientClass* TLangClientClasses::Find(const TMessageObject* object) const {
    if (!object) return nullptr;
    // Searched from the newest entry back, so the latest registration an object matches wins.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->IsInstance(object)) return &it->ClientClass;
    return nullptr;
}

TLangClientClasses& LangClientClasses() {
    // A function-local static is built on first use, so registrations made while the program
    // starts find it ready.
    static TLangClientClasses registry;
    return registry;
}

TLangClients::~TLangClients() = default;

TLangClient& TLangClients::AddClient(TMessageObject* object, uint8_t kind, const std::string& key,
                                     const TLangData& data) {
    const TLangClientClass* found = LangClientClasses().Find(object);
    // An object of no registered class gets the plain client, which only forwards the message.
    TLangClientClass cls = found ? *found : TLangClientClass::Of<TLangClient>();
    for (auto& client : clients_) {
        if (client->Instance == object && client->Kind == kind) {
            // Rebinding the same object and kind keeps the client's own data; other data passed in
            // is handed to DropData, which for a string list client deletes it.
            if (data.Object != client->Data.Object) cls.DropData(data);
            if (client->Key != key) {
                client->Key = key;
                client->Apply();
            }
            return *client;
        }
    }
    // Invalid data throws here, before any client is added.
    cls.CheckData(data);
    std::unique_ptr<TLangClient> client = cls.Create(object, key, kind, data);
    // The language is set before the first Apply so the object shows its text at once.
    client->Language = GetLanguage();
    clients_.push_back(std::move(client));
    TLangClient& added = *clients_.back();
    added.Apply();
    return added;
}

std::string TLangClients::GetText(std::string_view key) const {
    return GetTextDef(key, "");
}

std::string TLangClients::GetTextDef(std::string_view key, std::string_view defaultText) const {
    TLanguage* language = GetLanguage();
    // Without a language the caller's default text is returned unchanged.
    return language ? language->Translate(key, defaultText) : std::string(defaultText);
}

void TLangClients::Dispatch(TMessage& message) {
    if (message.Msg == LM_LANGCHANGED) ApplyClients();
}

void TLangClients::ApplyClients() {
    size_t i = 0;
    while (i < clients_.size()) {
        try {
            clients_[i]->Apply();
            // Only a success advances i: after an erase the next client has moved into index i.
            ++i;
        } catch (...) {
            // Its object can no longer take a text (it is gone or refuses): the binding ends
            // quietly and the rest of the window still follows the language.
            clients_.erase(clients_.begin() + static_cast<ptrdiff_t>(i));
        }
    }
}

void TLangClients::SetClientsLanguage(TLanguage* language) noexcept {
    for (auto& client : clients_)
        client->Language = language;
}

TLangProxy::~TLangProxy() {
    SetLangManager(nullptr);
}

// Unlinks from the old manager's list and links into the new one; the clients get the new language
// but are not applied until the next change.
void TLangProxy::SetLangManager(TLangManager* manager) {
    if (manager == manager_) return;
    if (manager_) {
        auto& list = manager_->proxies_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    manager_ = manager;
    if (manager_) manager_->proxies_.push_back(this);
    SetClientsLanguage(GetLanguage());
}

TLanguage* TLangProxy::GetLanguage() const {
    return manager_ ? &manager_->Current() : nullptr;
}

// ---------------------------------------------------------------------------------------
// Language manager

TLangManager::TLangManager() : current_(std::make_unique<TLanguage>()) {
    // The manager listens to its own current language, so every Load reaches Dispatch; AddListener
    // also dispatches once here, while there are no proxies or clients yet.
    current_->SetOwner(this);
    current_->AddListener(this);
}

TLangManager::~TLangManager() {
    for (TLangProxy* proxy : proxies_) {
        // Proxies are unlinked before the languages are freed so that their clients no longer
        // point at current_.
        proxy->manager_ = nullptr;
        proxy->SetClientsLanguage(nullptr);
    }
    proxies_.clear();
    current_.reset();
    default_.reset();
    languages_.Clear();
    // The clients hold a language that is gone now; they are freed without being applied.
    SetClientsLanguage(nullptr);
}

void TLangManager::AddDefaultLanguage(const std::string& resourceName) {
    // A resource without a LanguageName line is ignored; each call reloads the default language
    // from the resource given.
    std::string name = GetLanguageNameOf(resourceName);
    if (name.empty()) return;
    languages_.Add(name + "=" + resourceName);
    if (!default_) {
        default_ = std::make_unique<TLanguage>();
        default_->SetOwner(this);
    }
    default_->LoadFromResource(::GetModuleHandleA(nullptr), resourceName);
}

void TLangManager::ScanLanguageFiles(const std::string& folder, TStringList* list) {
    // An empty folder means the program's folder; when list is given, the found entries go there
    // instead of into languages_.
    std::string dir = IncludeTrailingBackslash(folder.empty() ? ProgramFolder() : folder);
    WIN32_FIND_DATAA data;
    UniqueFindHandle find(::FindFirstFileA((dir + "*.lgg").c_str(), &data));
    if (!find) return;
    do {
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue; // ".", ".." too
        // The pattern also matches longer extensions through their short names.
        if (!SameText(ExtractFileExt(data.cFileName), ".lgg")) continue;
        std::string path = dir + data.cFileName;
        std::string name;
        try {
            name = GetLanguageNameOf(path);
        } catch (const Exception&) {
            continue; // a file that cannot be read is not offered
        }
        if (name.empty()) continue;
        std::string line = name + "=" + path;
        if (list)
            list->push_back(line);
        else
            languages_.Add(line);
    } while (::FindNextFileA(find.get(), &data));
}

std::string TLangManager::GetLanguageNameOf(const std::string& source) {
    // Only the first 256 bytes are probed; a file shorter than that leaves zero bytes after its
    // end.
    std::string buffer(ProbeSize, '\0');
    if (IsLanguageFile(source)) {
        TFileStream file(source, TFileStream::Mode::OpenRead);
        size_t got = 0;
        while (got < ProbeSize) {
            size_t n = file.Read(buffer.data() + got, ProbeSize - got);
            if (n == 0) break;
            got += n;
        }
    } else {
        std::string text = LoadResourceText(::GetModuleHandleA(nullptr), source);
        std::memcpy(buffer.data(), text.data(), std::min(text.size(), ProbeSize));
    }
    // Every search stays inside the probed bytes; zero bytes are ordinary text here.
    size_t key = buffer.find(LanguageNameKey);
    // The search is case-sensitive, and the value must end with a CR or LF inside the probe:
    // "LanguageName=English\r\n" in the first 256 bytes gives "English", and a value with no line
    // end after it gives "".
    if (key == std::string::npos) return {};
    size_t eq = buffer.find('=', key + std::strlen(LanguageNameKey));
    if (eq == std::string::npos) return {};
    size_t end = buffer.find('\r', eq + 1);
    if (end == std::string::npos) end = buffer.find('\n', eq + 1);
    if (end == std::string::npos) return {};
    return buffer.substr(eq + 1, end - eq - 1);
}

void TLangManager::SetLangName(const std::string& value) {
    // The name is stored only after Load returns, so a load that throws leaves the old name.
    if (value == langName_) return;
    for (const std::string& line : languages_) {
        if (!SameLangText(TSortedStrings::NameOf(line), value)) continue;
        current_->Load(std::string(TSortedStrings::ValueOf(line)));
        langName_ = value;
        return;
    }
    // When no entry has the name, the first built-in language is loaded if there is one, and an
    // exception is thrown either way.
    if (SelectBuiltIn()) throw Exception(LangNotSupportedDefaultLoaded);
    throw Exception(LangNotSupported);
}

bool TLangManager::SelectBuiltIn() {
    // Picks the first entry whose source is a resource name rather than a file.
    for (const std::string& line : languages_) {
        if (!TSortedStrings::HasName(line) || IsLanguageFile(TSortedStrings::ValueOf(line)))
            continue;
        SetLangName(std::string(TSortedStrings::NameOf(line)));
        return true;
    }
    return false;
}

bool TLangManager::SelectLanguage(const std::string& name) {
    SetLangName(name);
    // A failure comes out as an exception from SetLangName; the result compares the stored name
    // with the request without regard to case.
    return SameLangText(langName_, name);
}

void TLangManager::Dispatch(TMessage& message) {
    // Other messages go to the base class, which reacts only to LM_LANGCHANGED.
    if (message.Msg != LM_LANGCHANGED) return TLangClients::Dispatch(message);
    // The manager's own clients are applied first, then each linked proxy.
    ApplyClients();
    size_t i = 0;
    while (i < proxies_.size()) {
        TLangProxy* proxy = proxies_[i];
        try {
            proxy->Dispatch(message);
            ++i;
        } catch (...) {
            // The window cannot follow any more; the others still do. It no longer holds the
            // manager's language, which might go before the window does.
            proxy->manager_ = nullptr;
            // A failing proxy's clients stop pointing at this manager's language before it is
            // unlinked; i is not advanced because the next proxy moves into its place.
            proxy->SetClientsLanguage(nullptr);
            proxies_.erase(proxies_.begin() + static_cast<ptrdiff_t>(i));
        }
    }
}
