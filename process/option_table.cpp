/*
 * Hands getopt_long a table derived from the OptionSpec entries, sorts what comes back into
 * options and operands, and lays out the same entries as help text. A scan ends at the first
 * fault; for a long name that getopt_long rejects, the entries are matched again to tell unknown
 * from ambiguous. The options found point into the table, which must outlive them.
 */
#include "process/option_table.h"

#include <getopt.h>

#include <cstring>

namespace {

// getopt_long's val of table entry k: above every character, so that no
// entry is taken for a short option.
constexpr int kFirstVal = 256;

// The table entries whose names begin with the given text (its '=' part cut).
std::vector<const OptionSpec*> matches(const std::string& arg,
                                       const std::vector<OptionSpec>& table) {
  // Needs at least two characters, or substr throws; unknown checks for the dashes first. "--ex=5"
  // gives "ex".
  std::string name =
      arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
  std::vector<const OptionSpec*> found;
  for (const OptionSpec& entry : table) {
    // An exact name wins at once, even when longer names begin with it.
    if (name == entry.name) return {&entry};
    if (std::strncmp(entry.name, name.c_str(), name.size()) == 0) found.push_back(&entry);
  }
  return found;
}

std::string unknown(const std::string& arg, const std::vector<OptionSpec>& table) {
  if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) return "unknown option '" + arg + "'";
  const std::string name = arg.substr(0, arg.find('='));
  const std::vector<const OptionSpec*> found = matches(arg, table);
  if (found.size() < 2) return "unknown option '" + name + "'";
  std::string names;
  for (const OptionSpec* entry : found)
    names += (names.empty() ? "--" : ", --") + std::string(entry->name);
  return "option '" + name + "' is ambiguous (" + names + ")";
}

}  // namespace

OptionScan scan_options(const std::vector<std::string>& args,
                        const std::vector<OptionSpec>& table) {
  std::vector<option> longs;
  // With a null flag getopt_long returns val: entry 2 comes back as 258, and subtracting kFirstVal
  // recovers its index.
  for (size_t k = 0; k < table.size(); ++k)
    longs.push_back({table[k].name, table[k].value ? required_argument : no_argument, nullptr,
                     kFirstVal + static_cast<int>(k)});
  longs.push_back({nullptr, 0, nullptr, 0});
  std::vector<std::string> copies;
  copies.reserve(args.size() + 1);
  copies.push_back("program");
  copies.insert(copies.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Taken only once copies is full, since a reallocation would leave these pointers dangling.
  for (std::string& arg : copies) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  const int argc = static_cast<int>(copies.size());

  OptionScan scan;
  // "-": operands come back in order, as the value of option 1, whatever
  // POSIXLY_CORRECT says; ":": a missing value is told apart. No short
  // options, and getopt_long itself prints nothing.
  opterr = 0;
  // Zero makes glibc start afresh, so a second scan does not resume the first.
  optind = 0;
  for (;;) {
    const int c = getopt_long(argc, argv.data(), "-:", longs.data(), nullptr);
    if (c == -1) break;
    const std::string arg = optind - 1 < argc ? argv[optind - 1] : std::string();
    if (c == 1) {
      scan.operands.push_back(optarg);
    } else if (c == ':') {
      scan.error = "option '--" + std::string(table[optopt - kFirstVal].name) + "' needs a value";
      return scan;
    } else if (c == '?') {
      // A val from the table means a known option given an unwanted value; a short option leaves
      // its character in optopt, a rejected long name 0.
      if (optopt >= kFirstVal) {
        scan.error =
            "option '--" + std::string(table[optopt - kFirstVal].name) + "' takes no value";
      } else {
        scan.error =
            unknown(optopt != 0 ? "-" + std::string(1, static_cast<char>(optopt)) : arg, table);
      }
      return scan;
    } else {
      const OptionSpec& entry = table[c - kFirstVal];
      scan.given.push_back({&entry, entry.value && optarg ? optarg : ""});
    }
  }
  // What follows "--" is left unread: in "a -- --b", a came as option 1 and --b is taken here.
  for (int k = optind; k < argc; ++k) scan.operands.push_back(argv[k]);
  scan.ok = true;
  return scan;
}

std::string options_help(const std::vector<OptionSpec>& table, int column) {
  std::string text;
  for (const OptionSpec& entry : table) {
    std::string head = "  --" + std::string(entry.name);
    if (entry.value) head += std::string(" ") + entry.value;
    head += "  ";
    // At column 10 a head of 9 characters gains one space; a longer head is not cut and pushes its
    // help right.
    if (head.size() < static_cast<size_t>(column)) head.resize(static_cast<size_t>(column), ' ');
    text += head;
    for (const char* p = entry.help; *p; ++p) {
      text += *p;
      if (*p == '\n') text += std::string(static_cast<size_t>(column), ' ');
    }
    text += '\n';
  }
  return text;
}
