// The Control topic of the DDE server: Execute strings of bracketed
// commands such as [FileOpen("C:\a b.pdf")][DocGoTo(null,2)], parsed
// whole, then run in order. Refusals answer not processed and leave their
// text in the manager's return message.
#ifndef DDE_CONTROL_H
#define DDE_CONTROL_H

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dde_server.h"

// The most bytes an Execute may carry; longer data is refused unread.
inline constexpr std::uint32_t kDdeMaxExecuteBytes = 65536;

// One parsed command: its name and its arguments (numbered from 1 by the
// handlers, from 0 here).
class CDdeCommand {
 public:
  // False for bad syntax (see DdeParseExecuteString).
  bool Parse(std::string_view text);
  std::string name;
  std::vector<std::string> args;
};

class CDdeCommandList {
 public:
  std::vector<std::unique_ptr<CDdeCommand>> commands;
  std::size_t GetSize() const { return commands.size(); }
};

// Reads the commands of an Execute text into the list. Text after the last
// command that does not start with "[" is ignored. False at the first
// command that does not parse (the list keeps those before it). A "]"
// inside a double-quoted run does not end a command, so a quoted path
// cannot add commands.
bool DdeParseExecuteString(const char *text, CDdeCommandList &list);

class CDdeControlTopic : public CDdeTopic {
 public:
  explicit CDdeControlTopic(CDdeManager *manager);
  ~CDdeControlTopic() override;
  bool Connect() override { return true; }
  std::uint32_t Execute(DdeHandle data) override;
  void OnServerStopping() override;

  // Steps after the data has been read: parse, then run. The answer is
  // kDdeAck or kDdeNotProcessed.
  std::uint32_t ExecuteText(const char *text);

  // The document a Doc command's first argument names, or none (with the
  // return message set when the name is unknown).
  QVDoc FindDoc(const std::string &arg);
  // Records a copy of the name for the document (DocOpen).
  void AddName(const std::string &name, QVDoc doc);
  // Forgets every name (any document closed).
  void ForgetNames();
  const CMapDWordToDWord &GetNames() const { return names_; }
  void SetReturnMessage(std::string text) { GetManager()->SetReturnMessage(std::move(text)); }

 private:
  CMapDWordToDWord names_{10};
  bool registered_ = false;
};

// Prints a file as the print commands do: opens it through open, prints
// it through print and closes it without saving, but only when the open
// made it: a file already open answers the user's document, which stays
// open as it was, changes and all. False when nothing opened; else what
// print answered. What print raises passes, after the close.
bool DdePrintFile(const std::function<QVDoc()> &open, const std::function<bool(QVDoc doc)> &print);
// The two ways the print commands print a document: through the print
// dialog (nothing for a document that shows no page view or is going) and
// every page at once without a dialog. Both answer true.
bool DdePrintWithDialog(QVDoc doc);
bool DdePrintAllPages(QVDoc doc);

// The topic's reaction to any document being closed.
void QSCALL DdeControlOnDocClosed(void *doc, void *topic);

#endif
