#include "_common_code/gestione_utilita/file_exception.h"

#include <cerrno>

#include <gtest/gtest.h>

namespace {

TEST(FileExceptionCause, FromTheSystemsErrorNumber)
{
    const struct {
        int error;
        int cause;
    } cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {ENAMETOOLONG, 3}, {EMFILE, 4}, {EACCES, 5}, {EROFS, 5}, {EISDIR, 5},
                 {EIO, 10},   {ENOSPC, 13}, {EDQUOT, 13},      {0, 1},      {EINVAL, 1}};
    for (const auto& c : cases) EXPECT_EQ(pelmora::FileExceptionCause(c.error), c.cause) << c.error;
    EXPECT_EQ(pelmora::FileExceptionReportText("Saving failed.", {pelmora::FileExceptionCause(ENOSPC), "/p/c.aic"}, "Save"),
              "Saving failed.\n\nThe disk is full.\nQEL Function: Save\nQEL File: /p/c.aic");
}

}  // namespace
