// The plug-in's modal dialogs (Windows): the base class whose dialog
// procedure the DLL exports, the page-range and preferences dialogs.
#ifndef SCB_DIALOGS_H
#define SCB_DIALOGS_H

#ifdef _WIN32
#include <windows.h>

#include "qs_plugin.h"
#include "scb_classes.h"

class apiModalDlg : public apiListNode {
 public:
  explicit apiModalDlg(HWND parent);
  ~apiModalDlg() override;
  virtual INT_PTR DoModal();
  virtual QSInt16 OnInit() { return 1; }
  virtual QSInt16 OnNotify(QSInt16) { return 1; }
  virtual QSInt16 OnCommand(QSInt16) { return 1; }
  virtual QSInt16 OnOK() { return 0; }
  virtual void OnChange(QSInt16) {}
  virtual void OnSize(QSInt16, QSInt16) {}
  virtual void OnShow(WPARAM, LPARAM) {}
  // List boxes.
  virtual LRESULT ListAddString(QSInt16 id, const char *text);
  virtual LRESULT ListDeleteString(QSInt16 id, QSInt16 index);
  virtual LRESULT ListSetCurSel(QSInt16 id, QSInt16 index);
  virtual LRESULT ListSetSel(QSInt16 id, QSInt16 index, bool on);
  virtual QSInt16 ListSelCount(QSInt16 id);
  virtual QSInt16 ListGetCurSel(QSInt16 id);
  virtual void ListReset(QSInt16 id);
  virtual LRESULT ListSetItemData(QSInt16 id, QSInt16 index, LPARAM data);
  virtual LPARAM ListGetItemData(QSInt16 id, QSInt16 index);
  virtual QSInt16 ListGetSelText(QSInt16 id, apiString &out);
  virtual QSInt16 ListGetSelItems(QSInt16 id, QSInt16 max, int *items);
  // Combo boxes.
  virtual LRESULT ComboAddString(QSInt16 id, const char *text);
  virtual LRESULT ComboSetCurSel(QSInt16 id, QSInt16 index);
  virtual QSInt16 ComboGetCurSel(QSInt16 id);
  virtual QSInt16 ComboGetSelText(QSInt16 id, apiString &out);
  virtual void ComboReset(QSInt16 id);
  virtual QSInt16 TemplateId() = 0;
  virtual void EndDialog(INT_PTR result);
  virtual QSInt16 Status() { return kScbOK; }

  void Enable(QSInt16 id, bool on);
  void SetText(QSInt16 id, const apiString &text);
  void GetText(QSInt16 id, apiString &out);
  bool IsTicked(QSInt16 id);
  void Tick(QSInt16 id, bool on);

  QSPLUGINEXPORT static INT_PTR CALLBACK DlgProc(HWND window, UINT message, WPARAM first, LPARAM second);

 protected:
  HWND parent_;
  HWND window_ = nullptr;
};

// Centres a dialog window on its parent (or the screen).
void CenterDialog(HWND window);

// The ranges the user chose go into list (emptied first): -100 on OK, 9026
// otherwise.
QSInt16 RunPageRangeDialog(apiList &list);
void RunPrefsDialog(HWND parent);
#endif

#endif
