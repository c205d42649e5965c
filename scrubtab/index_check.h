// The check of a table's index files (the words --index and --index=PATH): each file's header,
// its tree (every page inside the file on a page boundary, reached once, with a key count within
// bounds, the leaves at one depth, FoxPro's sibling links agreeing with the tree), the order of its
// keys, and that it holds every record of the table once. The index files are only ever read.
//
// The check runs after the scan has read the table's records and before the count check, from
// the scan's count of complete records; it needs nothing of the records' bytes but their markers
// past the header's count.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host.h"
#include "scrubtab/loading.h"
#include "scrubtab/report.h"
#include "scrubtab/settings.h"

namespace scrubtab {

class index_check {
 public:
  index_check(platform::host& host, const scrub_settings& settings, report& report,
              const checked_table& table);

  // Whether any index is to be checked.
  bool wanted() const { return !settings_.index_paths.empty() || settings_.production_index; }

  // Checks every index the words name, in their order, for a table of which the scan read
  // `records_read` complete records.
  void run(std::uint64_t records_read);

 private:
  // The table's records: the complete ones up to the first at or past the header's count that
  // begins with the end-of-file mark, which with what follows is no record.
  std::uint64_t table_records(std::uint64_t records_read);
  void check_file(const std::string& path, std::uint64_t records);

  platform::host& host_;
  const scrub_settings& settings_;
  report& report_;
  const checked_table& table_;
};

}  // namespace scrubtab
