/*
 * Puts language texts on the window layer's objects: controls, actions, menu items, grid columns,
 * open dialogs and string lists. Each client's Apply first reaches its bound object through
 * BoundAs. BoundAs throws when the object is of another class, and TLangClients::ApplyClients
 * catches that and drops the client. Caption and hint clients fall back to TLangClient::Apply for
 * any other kind. A text is written only when it is not empty. The string list client owns the key
 * list held in Data.Object and deletes it when destroyed. The two registration functions fill the
 * registry that AddClient searches to choose a client class.
 */
#include "LangClients.h"
#include "vcl/Actions.h"
#include "vcl/Classes.h"
#include "vcl/Control.h"
#include "vcl/Dialogs.h"
#include "vcl/Grid.h"
#include "vcl/Menus.h"
#include <vector>

namespace {

// The bound object as the class the client serves. The registry only pairs a client with
// objects of its class, so a mismatch is a binding made by hand; it raises, and the client is
// dropped at the next change of language.
template <class T> T& BoundAs(TMessageObject* instance) {
    // A pointer dynamic_cast gives null rather than throwing on a mismatch, so the explicit throw
    // is what lets ApplyClients catch the failure and unbind the client.
    T* object = dynamic_cast<T*>(instance);
    if (!object) throw Exception("The bound object is not of the client's class");
    return *object;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Controls

void TLangControlClient::Apply() {
    // Any other kind goes to the base Apply, which dispatches LM_LANGCHANGED to the object with
    // Data.Value as WParam.
    if (Kind != lckCaption && Kind != lckHint) return TLangClient::Apply();
    vcl::Control& control = BoundAs<vcl::Control>(Instance);
    std::string text = GetText();
    // GetText falls back from the current language to the default one and then to an empty
    // default, so the text is empty only when neither language has the key.
    if (text.empty()) return;
    if (Kind == lckCaption)
        control.SetText(text);
    else
        control.SetHint(text);
}

// ---------------------------------------------------------------------------------------
// Actions, menu items, grid columns, open dialogs

void TLangActionClient::Apply() {
    if (Kind != lckCaption && Kind != lckHint) return TLangClient::Apply();
    vcl::Action& action = BoundAs<vcl::Action>(Instance);
    std::string text = GetText();
    if (text.empty()) return;
    if (Kind == lckCaption)
        action.SetCaption(text);
    else
        action.SetHint(text);
}

void TLangMenuItemClient::Apply() {
    if (Kind != lckCaption && Kind != lckHint) return TLangClient::Apply();
    // The binding is checked before the language, so a wrong object throws even while no language
    // is set.
    vcl::MenuItem& item = BoundAs<vcl::MenuItem>(Instance);
    if (!Language) return;
    // GetItem is the current language's own lookup and skips Translate's fallback to the default
    // language.
    std::string text = Language->GetItem(Key);
    if (text.empty()) return;
    if (Kind == lckCaption)
        item.SetCaption(text);
    else
        item.SetHint(text);
}

void TLangVirtualTreeColumnClient::Apply() {
    vcl::GridColumn& column = BoundAs<vcl::GridColumn>(Instance);
    std::string text = GetText();
    if (!text.empty()) column.SetText(text);
}

void TLangOpenDialogClient::Apply() {
    vcl::OpenDialog& dialog = BoundAs<vcl::OpenDialog>(Instance);
    std::string text = GetText();
    if (!text.empty()) dialog.SetTitle(text);
}

// ---------------------------------------------------------------------------------------
// String lists

TLangStringsClient::TLangStringsClient(TMessageObject* instance, std::string key, uint8_t kind,
                                       const TLangData& data)
    : TLangClient(instance, std::move(key), kind, data) {}

TLangStringsClient::~TLangStringsClient() {
    DropData(Data);
}

vcl::Strings& TLangStringsClient::Keys() const {
    return BoundAs<vcl::Strings>(Data.Object);
}

void TLangStringsClient::CheckData(const TLangData& data) {
    if (!data.Object) throw Exception(LangStringsNoList);
    if (!dynamic_cast<vcl::Strings*>(data.Object)) throw Exception(LangStringsNotStrings);
}

// delete on the null that dynamic_cast gives for a non-list object does nothing; this runs from
// the destructor and from AddClient when a second key list arrives for an existing binding.
void TLangStringsClient::DropData(const TLangData& data) noexcept {
    delete dynamic_cast<vcl::Strings*>(data.Object);
}

void TLangStringsClient::Apply() {
    vcl::Strings& list = BoundAs<vcl::Strings>(Instance);
    if (!Language) return; // a holder without a language changes nothing
    const vcl::Strings& keys = Keys();
    // All texts are looked up before BeginUpdate, so nothing in the list changes while lookups
    // run.
    std::vector<std::string> texts;
    texts.reserve(keys.Count());
    for (size_t i = 0; i < keys.Count(); ++i)
        texts.push_back(Language->GetItem(keys.Get(i)));

    list.BeginUpdate();
    try {
        // An empty list takes every text, empty ones included, so line i stays paired with key i;
        // keys [A,B,C] with B missing give the lines [textA, "", textC].
        if (list.Count() == 0) {
            for (const std::string& text : texts)
                list.Add(text);
        } else {
            for (size_t i = 0; i < texts.size(); ++i) {
                if (texts[i].empty()) continue;
                if (i < list.Count())
                    list.Put(i, texts[i]);
                else
                    list.Add(texts[i]);
            }
        }
    } catch (...) {
        // EndUpdate must pair BeginUpdate on the failing path too; the rethrow lets ApplyClients
        // drop this client.
        list.EndUpdate();
        throw;
    }
    list.EndUpdate();
}

// ---------------------------------------------------------------------------------------
// Registrations

void RegisterLangClients() {
    // Find tries entries from the newest back, so for an object matching several classes the one
    // registered later wins; registering a class again replaces its client in its old place.
    RegisterLangClient<vcl::Control, TLangControlClient>();
    RegisterLangClient<vcl::MenuItem, TLangMenuItemClient>();
    RegisterLangClient<vcl::Action, TLangActionClient>();
    RegisterLangClient<vcl::Strings, TLangStringsClient>();
    RegisterLangClient<vcl::OpenDialog, TLangOpenDialogClient>();
}

void RegisterTreeColumnLangClient() {
    // Appended after the classes above, so grid columns are tried before all of them.
    RegisterLangClient<vcl::GridColumn, TLangVirtualTreeColumnClient>();
}
