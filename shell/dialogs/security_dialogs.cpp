// The security dialogs: the password prompt, the settings of the standard
// security handler and the choice of the security method. Passwords are
// never shown or pre-filled (a set password shows a placeholder) and every
// buffer that held one is wiped before it goes.
#include <cstring>
#include <string>
#include <vector>

#include "dialogs_priv.h"
#include "pd_doc.h"
#include "pd_model.h"
#include "pd_security.h"
#include "qs_error.h"
#include "qs_file.h"
#include "qs_filesys.h"
#include "qs_resource_ids.h"
#include "qs_text.h"
#include "qv_alert.h"
#include "qv_security.h"
#include "qv_string_ids.h"
#include "shell_plat_utils.h"

namespace {

constexpr UINT kPromptDialog = QS_DLG_PASSWORD, kSettingsDialog = QS_DLG_SECURITY_SETTINGS,
               kMethodDialog = QS_DLG_SECURITY_METHOD;
constexpr UINT kConfirmOpenDialog = QS_DLG_CONFIRM_OPEN_PASSWORD, kConfirmPermsDialog = QS_DLG_CONFIRM_PERMS_PASSWORD;
constexpr int kPromptText = QS_CTL_PASSWORD_PROMPT, kPromptEdit = QS_CTL_PASSWORD_EDIT;
constexpr int kUserEdit = QS_CTL_SECURITY_OPEN_PASSWORD, kOwnerEdit = QS_CTL_SECURITY_PERMS_PASSWORD,
              kConfirmOpenEdit = QS_CTL_PASSWORD_EDIT, kConfirmPermsEdit = QS_CTL_CONFIRM_PERMS_PASSWORD;
constexpr int kMethodCombo = QS_CTL_SECURITY_METHOD;
constexpr UINT kStrOpenPrompt = QS_STR_PASSWORD_PROMPT, kStrNoSecurity = QS_STR_NO_SECURITY,
               kStrChangeMethod = QS_STR_SECURITY_CHANGE, kStrPermsPrompt = QS_STR_PERMISSIONS_PROMPT;
constexpr QSInt32 kStrMismatch = QV_STR_PASSWORDS_DIFFER, kStrNotConfirmed = QV_STR_PASSWORD_NOT_CONFIRMED;
// Attempts at confirming one new password before OnOK gives up and returns to the settings.
constexpr int kTries = 3;
// Size of a password buffer with its terminator, so a password has at most 255 characters.
// ShellSecuritySettings wipes this many bytes in the record too, so the password arrays there must
// be at least this large.
constexpr size_t kRoom = 256;
// Its length is fixed and says nothing about the length of the real password.
const char kPlaceholder[] = "xxxxxxxxxxxxxxxxxxxxx";  // 21

// Ties a check box to a permission bit with opposite sense: a checked box means the bit is clear.
struct PermissionBox {
  int id;
  QSUns32 bit;
};
constexpr PermissionBox kPermissionBoxes[4] = {{QS_CTL_SECURITY_NO_PRINTING, 4},
                                               {QS_CTL_SECURITY_NO_CHANGING, 8},
                                               {QS_CTL_SECURITY_NO_COPYING, 16},
                                               {QS_CTL_SECURITY_NO_NOTES, 32}};

// A password buffer wiped when it goes.
struct Secret {
  char b[kRoom] = {};
  Secret() = default;
  ~Secret() { Wipe(); }
  // Copying is barred so that no second copy of a password can arise unnoticed. Types that hold a
  // Secret cannot be copied either and are passed by reference or pointer.
  Secret(const Secret &) = delete;
  Secret &operator=(const Secret &) = delete;
  // SecureZeroMemory is used because a plain memset just before the buffer dies may be optimized
  // away.
  void Wipe() { SecureZeroMemory(b, sizeof b); }
  // Wiping first leaves no tail of a longer old password behind a shorter one. For the same reason
  // text must not point into this buffer. Null gives an empty password, and longer text is cut to
  // 255 characters.
  void Set(const char *text) {
    Wipe();
    lstrcpynA(b, text ? text : "", static_cast<int>(sizeof b));
  }
  bool Empty() const { return b[0] == 0; }
  bool Equals(const Secret &other) const { return std::strcmp(b, other.b) == 0; }
};

// Reads an edit into a password buffer, then empties the control.
void TakeEdit(HWND dialog, int id, Secret *out, bool emptyControl) {
  // Wiped first, so a failed read leaves an empty password and not the previous one.
  out->Wipe();
  GetDlgItemTextA(dialog, id, out->b, static_cast<int>(sizeof out->b));
  // The settings dialog passes false here, because it stays open after a refused confirmation and
  // still needs its text.
  if (emptyControl) SetDlgItemTextA(dialog, id, "");
}

// The password dialog and the two confirmations: one password edit.
class CPasswordDialog : public CViewerDialog {
 public:
  CPasswordDialog(UINT templateId, int editId, HWND parent, std::string prompt)
      : CViewerDialog(templateId, parent, nullptr), editId_(editId), prompt_(std::move(prompt)) {}
  BOOL OnInitDialog() override {
    CViewerDialog::OnInitDialog();
    // One less than the buffer, so what can be typed also fits with its terminator.
    SendDlgItemMessageA(m_hWnd, editId_, EM_LIMITTEXT, kRoom - 1, 0);
    // The confirmations pass an empty prompt and keep the text of their template.
    if (!prompt_.empty()) SetDlgItemTextA(m_hWnd, kPromptText, prompt_.c_str());
    return TRUE;
  }
  void OnOK() override {
    TakeEdit(m_hWnd, editId_, &password, true);
    EndDialog(IDOK);
  }
  // Clears the typed text from the control as well. password is left empty, since only OnOK fills
  // it.
  void OnCancel() override {
    SetDlgItemTextA(m_hWnd, editId_, "");
    CViewerDialog::OnCancel();
  }
  // Read by the caller after DoModal returns IDOK, and wiped when the dialog object goes.
  Secret password;

 private:
  int editId_;
  std::string prompt_;
};

// Asks the file system for the name first and falls back to the document's own file name. With a
// null document, or when both ways fail to give a name, the result may be empty.
std::string FileNameOf(PDDoc doc) {
  char name[kRoom] = "";
  QSFile file = doc ? PDDocGetFile(doc) : nullptr;
  bool got = false;
  if (file) {
    QSFileSys fs = QSFileGetFileSys(file);
    if (QSPathName path = QSFileGetPath(file)) {
      got = QSFileSysGetNameFromPath(fs, path, name, sizeof name) == 0 && name[0];
      // The path is released whether or not a name was found.
      QSFileSysReleasePath(fs, path);
    }
  }
  // QSTryIgnore swallows an error raised here, so a missing name does not stop the password
  // prompt.
  if (!got && doc) QSTryIgnore([&] { PDDocGetFileName(doc, name, sizeof name); });
  name[sizeof name - 1] = 0;
  return name;
}

// To the document text encoding in place, up to the terminator.
void Translate(char *text) {
  auto *bytes = reinterpret_cast<unsigned char *>(text);
  // Source and destination are the same buffer. The terminator is not counted in the length, so it
  // stays in place.
  PDXlateToDocEncoding(bytes, bytes, static_cast<QSInt32>(std::strlen(text)));
}

/* ---- Settings ---- */

class CSecuritySettingsDialog : public CViewerDialog {
 public:
  CSecuritySettingsDialog() : CViewerDialog(kSettingsDialog, nullptr, nullptr) {}

  struct Password {
    Password(int e, UINT d, int c) : edit(e), confirmDialog(d), confirmEdit(c) {}
    int edit;
    UINT confirmDialog;
    int confirmEdit;
    // Whether a password is set, which can be so even when text is empty because the password
    // itself is not known here.
    int present = 0;
    // Set when the user changes the edit. It tells typed text from the placeholder.
    bool edited = false;
    // text is the current password, start the last value that needs no confirmation. OnOK asks for
    // a confirmation when they differ.
    Secret text, start;
  };
  Password user{kUserEdit, kConfirmOpenDialog, kConfirmOpenEdit};
  Password owner{kOwnerEdit, kConfirmPermsDialog, kConfirmPermsEdit};
  int notAllowed[4] = {0, 0, 0, 0};

  // Only the check boxes go through the exchange. The passwords are read by TakeEdit, straight
  // into buffers that get wiped.
  void DoDataExchange(CFwExchange &exchange) override {
    for (int i = 0; i < 4; i++) exchange.Check(kPermissionBoxes[i].id, notAllowed[i]);
  }

  BOOL OnInitDialog() override {
    CViewerDialog::OnInitDialog();
    for (Password *p : {&user, &owner}) {
      SendDlgItemMessageA(m_hWnd, p->edit, EM_LIMITTEXT, kRoom - 1, 0);
      // A password that came with the record counts as confirmed until the user types a new one.
      p->start.Set(p->text.b);
    }
    Refresh();
    return TRUE;
  }

  bool OnCommand(WPARAM wParam, LPARAM lParam) override {
    const int id = LOWORD(wParam);
    // Setting an edit's text also sends EN_CHANGE. Without refreshing_ the placeholder would be
    // taken for a typed password.
    if (HIWORD(wParam) == EN_CHANGE && !refreshing_ && (id == kUserEdit || id == kOwnerEdit)) {
      Password &p = id == kUserEdit ? user : owner;
      p.edited = true;
      const bool typed = GetWindowTextLengthA(GetDlgItem(id)) > 0;
      p.present = typed ? 1 : 0;
      // Forgetting the confirmed value means that typing the old password again also has to be
      // confirmed.
      if (typed) p.start.Wipe();
      return true;
    }
    return CViewerDialog::OnCommand(wParam, lParam);
  }

  // Works in two passes: the first settles the text and presence of both passwords, the second
  // confirms the new ones. The dialog closes only after both passes succeed.
  void OnOK() override {
    if (!UpdateData(true)) return;
    bool changed = false;
    for (Password *p : {&user, &owner}) {
      Secret field;
      TakeEdit(m_hWnd, p->edit, &field, false);
      // An untouched edit holds the placeholder, which must not replace the password.
      if (p->edited) p->text.Set(field.b);
      // Cleared because a refused confirmation puts the placeholder back in the edit, and the next
      // OK must not read it as typed text.
      p->edited = false;
      if (p->present && field.Empty()) {
        p->present = 0;
        changed = true;
      }
      // A password that is no longer present must not leave its text behind.
      if (!p->present && !p->text.Empty()) {
        p->text.Wipe();
        changed = true;
      }
    }
    if (changed) Refresh();
    for (Password *p : {&user, &owner}) {
      // An empty text with present set is a password this dialog does not know; it is kept and not
      // confirmed.
      if (!p->present || p->text.Empty() || p->text.Equals(p->start)) continue;
      if (!Confirm(*p)) {
        QVAlertForStringId(kStrNotConfirmed);
        HWND edit = GetDlgItem(p->edit);
        NextDlgCtl(edit);
        Refresh();
        SendMessageA(edit, EM_SETSEL, 0, -1);
        return;
      }
      // Marks this password as confirmed, so that it is not asked for again if the other one is
      // refused.
      p->start.Set(p->text.b);
    }
    NextDlgCtl(GetDlgItem(IDOK));
    EndDialog(IDOK);
  }

 private:
  // Makes a fresh dialog for each try, so a wrong entry is wiped before the next. Cancel ends it
  // at once. The mismatch alert follows the first two failures; after the third the caller shows
  // its own alert.
  bool Confirm(const Password &p) {
    for (int i = 0; i < kTries; i++) {
      CPasswordDialog confirm(p.confirmDialog, p.confirmEdit, m_hWnd, std::string());
      if (confirm.DoModal() != IDOK) return false;
      if (confirm.password.Equals(p.text)) return true;
      if (i + 1 < kTries) QVAlertForStringId(kStrMismatch);
    }
    return false;
  }

  // The placeholder for a set password, else nothing; never the password.
  void Refresh() {
    refreshing_ = true;
    for (Password *p : {&user, &owner}) SetDlgItemTextA(m_hWnd, p->edit, p->present ? kPlaceholder : "");
    refreshing_ = false;
  }
  bool refreshing_ = false;
};

/* ---- Method ---- */

struct HandlerSearch {
  // Null when the search only collects names; names is null when it only looks for one.
  const std::string *name;
  QSAtom found;
  std::vector<std::string> *names;
};

// Serves both searches. A handler without a display name is passed over. Returning 0 ends the
// search at the first match, so of two handlers with the same name the first wins.
QSBool QSCALL CollectHandler(QSAtom filter, void *data) {
  auto *search = static_cast<HandlerSearch *>(data);
  const char *ui = PDCryptHandlerGetUIName(filter);
  if (!ui) return 1;
  if (search->names) search->names->push_back(ui);
  if (search->name && *search->name == ui) {
    search->found = filter;
    return 0;
  }
  return 1;
}

class CSecurityMethodDialog : public CViewerDialog {
 public:
  CSecurityMethodDialog() : CViewerDialog(kMethodDialog, nullptr, nullptr) {}
  // All three are set before DoModal. The choice is kept as display text, which
  // ShellChooseSecurity turns back into a handler.
  std::string choice, start, none;

  void DoDataExchange(CFwExchange &exchange) override { exchange.ComboText(kMethodCombo, choice); }

  BOOL OnInitDialog() override {
    HWND combo = GetDlgItem(kMethodCombo);
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(none.c_str()));
    std::vector<std::string> names;
    HandlerSearch all{nullptr, PDNoCryptHandler, &names};
    PDEnumCryptHandlers(CollectHandler, &all);
    for (const std::string &n : names) SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(n.c_str()));
    return CViewerDialog::OnInitDialog();
  }

  void OnOK() override {
    if (!UpdateData(true)) return;
    // The question is put only when an existing method would be replaced. Any answer but IDOK
    // leaves the dialog open.
    if (choice == start || start == none || PlatMessageBoxById(kStrChangeMethod, m_hWnd, 49) == IDOK) EndDialog(IDOK);
  }
};

}  // namespace

QSBool QSCALL ShellAskPassword(PDDoc doc, QSInt16 kind, char *password, QSInt32 size) {
  // At least one of the two low bits must be set. Bit 2 selects the permissions prompt and wins
  // when both are set.
  if (!(kind & 3)) QSRaise(QSErrBadParm);
  // Emptied before the dialog runs, so a cancelled prompt returns an empty string.
  if (password && size > 0) password[0] = 0;
  ShellLanguageScope language;
  std::string prompt;
  if (kind & 2) {
    prompt = FwLoadString(kStrPermsPrompt);
  } else {
    prompt = "\"" + FileNameOf(doc) + "\" " + FwLoadString(kStrOpenPrompt);
  }
  CPasswordDialog dialog(kPromptDialog, kPromptEdit, nullptr, prompt);
  if (dialog.DoModal() != IDOK || !password || size <= 0) return 0;
  // The encoding is changed in a buffer that wipes itself, and the result is then cut to the
  // caller's size.
  Secret translated;
  translated.Set(dialog.password.b);
  Translate(translated.b);
  lstrcpynA(password, translated.b, size);
  return 1;
}

QSBool QSCALL ShellSecuritySettings(PDDoc, void *raw) {
  auto *data = static_cast<QVStdSecurityData *>(raw);
  if (!data) return 0;
  ShellLanguageScope language;
  CSecuritySettingsDialog dialog;
  // A set bit allows, a checked box forbids. Permissions of 20 (4 + 16) give 0, 1, 0, 1.
  for (int i = 0; i < 4; i++) dialog.notAllowed[i] = (data->permissions & kPermissionBoxes[i].bit) ? 0 : 1;
  dialog.user.present = data->userPasswordSet ? 1 : 0;
  dialog.owner.present = data->ownerPasswordSet ? 1 : 0;
  dialog.user.text.Set(data->userPassword);
  dialog.owner.text.Set(data->ownerPassword);
  if (dialog.DoModal() != IDOK) return 0;
  struct Slot {
    CSecuritySettingsDialog::Password *p;
    QSInt16 *changed, *set;
    char *text;
  };
  const Slot slots[2] = {{&dialog.user, &data->userPasswordChanged, &data->userPasswordSet, data->userPassword},
                         {&dialog.owner, &data->ownerPasswordChanged, &data->ownerPasswordSet, data->ownerPassword}};
  for (const Slot &s : slots) {
    const bool textDiffers = std::strncmp(s.p->text.b, s.text, kRoom - 1) != 0;
    // An unchanged password is left alone. Writing it again would put text already in the document
    // encoding through Translate a second time.
    if ((s.p->present != 0) == (*s.set != 0) && !textDiffers) continue;
    *s.changed = 1;
    *s.set = static_cast<QSInt16>(s.p->present);
    // Clears the whole array, so a shorter or removed password leaves nothing of the old one.
    SecureZeroMemory(s.text, kRoom);
    if (s.p->present) {
      lstrcpynA(s.text, s.p->text.b, static_cast<int>(kRoom));
      Translate(s.text);
    }
  }
  // Touches just the four listed bits and keeps the rest. Forbidding copying with permissions of
  // 20 clears 16 and leaves 4.
  for (int i = 0; i < 4; i++) {
    if (dialog.notAllowed[i] == 1)
      data->permissions &= ~kPermissionBoxes[i].bit;
    else
      data->permissions |= kPermissionBoxes[i].bit;
  }
  return 1;
}

QSBool QSCALL ShellChooseSecurity(QSInt16 *handler) {
  if (!handler) return 0;
  ShellLanguageScope language;
  CSecurityMethodDialog dialog;
  dialog.none = FwLoadString(kStrNoSecurity);
  // The step through the unsigned type stops sign extension: an atom of 0x8001, stored as a
  // negative number, comes back as 32769.
  const QSAtom current = static_cast<QSAtom>(static_cast<QSUns16>(*handler));
  const char *name = current == PDNoCryptHandler ? nullptr : PDCryptHandlerGetUIName(current);
  // A handler without a display name is shown as no security.
  dialog.start = name && *name ? name : dialog.none;
  dialog.choice = dialog.start;
  if (dialog.DoModal() != IDOK) return 0;
  QSAtom chosen = PDNoCryptHandler;
  if (dialog.choice != dialog.none) {
    // Looks the chosen name up again among the handlers. If none matches, found keeps
    // PDNoCryptHandler.
    HandlerSearch search{&dialog.choice, PDNoCryptHandler, nullptr};
    PDEnumCryptHandlers(CollectHandler, &search);
    chosen = search.found;
  }
  *handler = static_cast<QSInt16>(chosen);
  return 1;
}
