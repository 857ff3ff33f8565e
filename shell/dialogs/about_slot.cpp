// The about box behind the dialog table's entries 2 and 3: QS_DLG_ABOUT run
// modally as the shell's dialogs run, over the application's dialog parent.
#include "dialogs_priv.h"
#include "shell_about.h"
#include "qv_shell.h"
#include "shell_procs_win.h"

namespace {

// The about box with the modal registration and centring of the shell's
// modal dialogs.
class ModalAbout : public AboutDialog {
 public:
  explicit ModalAbout(HWND parent) : AboutDialog(parent) {}
  ~ModalAbout() override { EndModal(); }
  INT_PTR DoModal() override {
    const INT_PTR result = AboutDialog::DoModal();
    EndModal();
    return result;
  }
  BOOL OnInitDialog() override {
    AboutDialog::OnInitDialog();
    if (!modalBegun_) {
      PlatBeginModalForDoc(this, nullptr);
      modalBegun_ = true;
    }
    HWND owner = GetWindow(m_hWnd, GW_OWNER);
    ShellCentreWindow(m_hWnd, owner && IsWindowVisible(owner) ? owner : nullptr);
    return TRUE;
  }

 private:
  void EndModal() {
    if (modalBegun_) PlatEndModalForDoc(nullptr);
    modalBegun_ = false;
  }
  bool modalBegun_ = false;
};

}  // namespace

QSInt16 QSCALL ShellDialogAbout() {
  ShellLanguageScope language;
  ModalAbout about(ShellDialogParentForNoDoc());
  (void)about.DoModal();
  return 0;
}

QSInt16 QSCALL ShellDialogAboutAgain() { return QVDialogAbout(); }
