// The System topic of the DDE server: six items describing the server and
// carrying the Control topic's last refusal. Every connect is accepted,
// Execute is not processed.
#ifndef DDE_SYSTEM_H
#define DDE_SYSTEM_H

#include <string>

#include "dde_server.h"

class CDdeSystemTopic : public CDdeTopic {
 public:
  explicit CDdeSystemTopic(CDdeManager *manager);
  ~CDdeSystemTopic() override;
};

// An item answering a text: the text and one zero byte, in the format
// asked for, under the item's own name.
class CDdeTextItem : public CDdeItem {
 public:
  using CDdeItem::CDdeItem;
  ~CDdeTextItem() override;
  DdeHandle Request(std::uint32_t format) override;
  // The text at the moment of the request; false for no data.
  virtual bool GetText(std::string &text) = 0;
};

// The names in a map of topics or items, each followed by a tab but the
// last, in the map's order.
std::string DdeListNames(const CMapDWordToDWord &map);

#endif
