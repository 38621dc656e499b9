#pragma once
// TEST SEAMS ONLY. The product never calls these and no setting reaches them.

namespace platform::tree_file_test_seam {

// POSIX: writers opened from now on give their files a temporary name from Open, as they do on a
// file system that makes no unnamed files, so that tests can reach that way; false restores the
// default. Windows writers always name their files from Open.
void NameTemporaryFilesFromOpen(bool named);

}  // namespace platform::tree_file_test_seam
