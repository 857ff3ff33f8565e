// The System topic of the DDE server.
#include "dde_system.h"

namespace {

// Answers requests on the System topic with text: a request reaches CDdeTextItem::Request, which
// asks the item's GetText and wraps the result as DDE data. Fixed items return a constant, while
// the others read the manager's state at each request. This class keeps only the pointer to its
// text, so the text must outlive the item, as string literals do.
class CDdeFixedItem : public CDdeTextItem {
 public:
  CDdeFixedItem(CDdeManager *manager, const char *name, const char *text) : CDdeTextItem(manager, name), text_(text) {}
  bool GetText(std::string &text) override {
    text = text_;
    return true;
  }

 private:
  const char *text_;
};

class CDdeReturnMessageItem : public CDdeTextItem {
 public:
  explicit CDdeReturnMessageItem(CDdeManager *manager) : CDdeTextItem(manager, "ReturnMessage") {}
  bool GetText(std::string &text) override {
    text = GetManager()->GetReturnMessage();
    return true;
  }
};

class CDdeSysItemsItem : public CDdeTextItem {
 public:
  explicit CDdeSysItemsItem(CDdeManager *manager) : CDdeTextItem(manager, "SysItems") {}
  bool GetText(std::string &text) override {
    CDdeManager *m = GetManager();
    // The lookup relies on equal names giving equal handles. This handle serves only as a key, so
    // it is freed on both outcomes.
    const DdeHandle name = m->GetLink()->CreateStringHandle(m->GetInstance(), "System");
    CMapDWordToDWord::Value value = 0;
    const bool found = m->GetTopics().Lookup(name, value);
    if (name) m->GetLink()->FreeStringHandle(m->GetInstance(), name);
    if (!found) return false;
    text = DdeListNames(reinterpret_cast<CDdeTopic *>(value)->GetItems());
    return true;
  }
};

class CDdeTopicsItem : public CDdeTextItem {
 public:
  explicit CDdeTopicsItem(CDdeManager *manager) : CDdeTextItem(manager, "Topics") {}
  bool GetText(std::string &text) override {
    text = DdeListNames(GetManager()->GetTopics());
    return true;
  }
};

}  // namespace

// Joins names with tabs in the map's walking order, so "Help" and "Status" give "Help\tStatus" or
// the reverse; an empty map gives an empty string. The values must be named objects, as the cast
// is unchecked.
std::string DdeListNames(const CMapDWordToDWord &map) {
  std::string list;
  for (auto p = map.GetStartPosition(); p;) {
    CMapDWordToDWord::Key key;
    CMapDWordToDWord::Value value;
    map.GetNextAssoc(p, key, value);
    if (!list.empty()) list += '\t';
    list += reinterpret_cast<CDdeNamedObject *>(value)->GetName();
  }
  return list;
}

CDdeTextItem::~CDdeTextItem() = default;

// The size includes the closing zero: "Ready" is sent as 6 bytes. When GetText fails, no data is
// made.
DdeHandle CDdeTextItem::Request(std::uint32_t format) {
  std::string text;
  if (!GetText(text)) return 0;
  CDdeManager *m = GetManager();
  return m->GetLink()->CreateData(m->GetInstance(), GetNameHandle(), format, text.c_str(),
                                  static_cast<std::uint32_t>(text.size() + 1));
}

// The topic owns these items and CDdeTopic's destructor deletes them. SysItems finds this topic by
// the name given here, so the two must match.
CDdeSystemTopic::CDdeSystemTopic(CDdeManager *manager) : CDdeTopic(manager, "System") {
  AddItem(new CDdeFixedItem(manager, "Formats", "CF_TEXT"));
  AddItem(new CDdeFixedItem(manager, "Help", "You are connected to Orvane Quillon."));
  AddItem(new CDdeReturnMessageItem(manager));
  AddItem(new CDdeFixedItem(manager, "Status", "Ready"));
  AddItem(new CDdeSysItemsItem(manager));
  AddItem(new CDdeTopicsItem(manager));
}

CDdeSystemTopic::~CDdeSystemTopic() = default;
