// The battle log, shown one engagement per page, and its deletion.
#pragma once

namespace shell {

void viewLog();
void deleteLogFile();

}  // namespace shell
