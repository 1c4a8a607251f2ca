#pragma once
// The language clients of the window layer's objects: a window binds each of its texts to a
// language key once (AddClient on its TLangProxy), and the client puts the text on the object
// now and after every change of language. Which client serves an object is found in the
// registry by the object's class; RegisterLangClients fills it when the program starts.
//
// An empty text never changes the object: a key the language lacks keeps what it shows.
#include "lang/vLangMan.h"

namespace vcl {
class Action;
class Control;
class GridColumn;
class MenuItem;
class OpenDialog;
class Strings;
} // namespace vcl

// Controls: Kind 1 sets the text (caption), Kind 2 the hint; other kinds go to the control
// itself (the plain client's message).
class TLangControlClient : public TLangClient {
public:
    using TLangClient::TLangClient;
    void Apply() override;
};

// Actions: Kind 1 sets the caption, Kind 2 the hint (the linked menu items and tool buttons
// follow the action); other kinds go to the action itself.
class TLangActionClient : public TLangClient {
public:
    using TLangClient::TLangClient;
    void Apply() override;
};

// Menu items: as actions, but the text comes from the current language only, so a key that
// language lacks keeps the item's caption (a control bound to that key shows the built-in
// text). Nothing changes without a language.
class TLangMenuItemClient : public TLangClient {
public:
    using TLangClient::TLangClient;
    void Apply() override;
};

// Grid columns: the column's header text, whatever the kind (the grid shows it as a wide
// string).
class TLangVirtualTreeColumnClient : public TLangClient {
public:
    using TLangClient::TLangClient;
    void Apply() override;
};

// File-open (and save) dialogs: the title, whatever the kind.
class TLangOpenDialogClient : public TLangClient {
public:
    using TLangClient::TLangClient;
    void Apply() override;
};

// String lists (a combo box's items, for one): the data is a list of keys, one per line of the
// bound list, which the client owns from the moment it is bound. Texts come from the current
// language only; a line whose text is missing keeps what it holds. The kind is not used.
class TLangStringsClient : public TLangClient {
public:
    TLangStringsClient(TMessageObject* instance, std::string key, uint8_t kind,
                       const TLangData& data);
    ~TLangStringsClient() override; // frees its key list
    void Apply() override;
    // Refuses a missing key list and data that is not a string list.
    static void CheckData(const TLangData& data);
    // A key list given for a list that has its client already is freed.
    static void DropData(const TLangData& data) noexcept;

    vcl::Strings& Keys() const;
};

// The texts CheckData raises with.
inline constexpr char LangStringsNoList[] =
    "This type of language client is required to specify list of language items in an "
    "instance of a descendant of TStrings";
inline constexpr char LangStringsNotStrings[] = "The supplied data is not a TStrings";

// The registrations made when the program starts, in this order: controls, menu items,
// actions, string lists, then file-open dialogs. Running it again registers the same classes
// again, which changes nothing.
void RegisterLangClients();
// Grid columns: registered once the system object exists (StartQvoSystem, system/QvoStart.h).
void RegisterTreeColumnLangClient();
