// The command language of the Control topic.
#include "dde_control.h"

namespace {

// Turns an Execute string such as [DocOpen("a.pdf")][DocGoTo("a.pdf", 3)] into a list of commands
// with arguments. DdeParseExecuteString finds each bracketed command, skipping quoted runs, and
// CDdeCommand::Parse splits its inside into name and arguments. Both use RunEnd, so they agree on
// where a quoted run ends.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Index of the double quote that ends a run opened before `at`: the next
// one not preceded by a backslash; npos when the text ends first.
std::size_t RunEnd(std::string_view text, std::size_t at) {
  for (std::size_t i = at; i < text.size(); i++)
    if (text[i] == '"' && !(i > 0 && text[i - 1] == '\\')) return i;
  return std::string_view::npos;
}

}  // namespace

bool CDdeCommand::Parse(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip = [&] {
    while (i < n && IsSpace(text[i])) i++;
  };
  skip();
  if (i == n) return false;
  const std::size_t open = text.find('(', i);
  name.assign(text.substr(i, open == std::string_view::npos ? std::string_view::npos : open - i));
  args.clear();
  // A command without parentheses is valid and has no arguments.
  if (open == std::string_view::npos) return true;
  i = open + 1;
  if (i == n) return false;
  skip();
  if (i < n && text[i] == ')') return true;
  for (;;) {
    if (i == n) return false;
    skip();
    // An empty argument must be written as "": a bare comma or a parenthesis after a comma fails.
    if (i == n || text[i] == ',' || text[i] == ')') return false;
    std::string value;
    if (text[i] == '"') {
      const std::size_t end = RunEnd(text, i + 1);
      if (end == std::string_view::npos) return false;
      value.assign(text.substr(i + 1, end - i - 1));
      i = end + 1;
      if (i == n || (text[i] != ' ' && text[i] != ',' && text[i] != ')')) return false;
    } else {
      const std::size_t end = text.find_first_of(" ,)", i);
      if (end == std::string_view::npos) return false;
      value.assign(text.substr(i, end - i));
      i = end;
    }
    args.push_back(std::move(value));
    const char stop = text[i++];
    if (stop == ')') return true;
    if (stop == ',') continue;
    // The argument ended at a space, so a comma may still follow; without one, the space alone
    // separates, and (a b) gives two arguments.
    skip();
    if (i < n && text[i] == ')') return true;
    if (i < n && text[i] == ',') i++;
  }
}

bool DdeParseExecuteString(const char *text, CDdeCommandList &list) {
  const std::string_view all(text ? text : "");
  std::size_t i = 0;
  for (;;) {
    while (i < all.size() && IsSpace(all[i])) i++;
    // Text outside brackets ends the parse successfully, so an empty string gives an empty list.
    if (i == all.size() || all[i] != '[') return true;
    // The "]" that ends the command, outside double-quoted runs.
    std::size_t close = std::string_view::npos;
    for (std::size_t j = i + 1; j < all.size(); j++) {
      if (all[j] == '"') {
        // Jumps to the closing quote, so a "]" inside a quoted file name does not end the command.
        j = RunEnd(all, j + 1);
        if (j == std::string_view::npos) return false;
      } else if (all[j] == ']') {
        close = j;
        break;
      }
    }
    if (close == std::string_view::npos) return false;
    auto command = std::make_unique<CDdeCommand>();
    if (!command->Parse(all.substr(i + 1, close - i - 1))) return false;
    list.commands.push_back(std::move(command));
    i = close + 1;
  }
}
