#pragma once
// Paths the system cannot look at for a loop of links: a file that is a link
// to itself, or a folder on its path that leads back to itself through
// another link. Each is made in place of what is there, which goes back when
// it is undone.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace linkloops {

struct Loop {
    const char* name;
    std::function<void()> arrange, undo;
};

// The two loops for `file`, whose folder lies in a folder where
// "<folder>.kept" and "<folder>.loop" can be made.
inline std::vector<Loop> LoopsFor(const std::filesystem::path& file)
{
    namespace fs = std::filesystem;
    const fs::path folder = file.parent_path();
    const fs::path kept = fs::path(folder).concat(".kept");
    const fs::path loop = fs::path(folder).concat(".loop");
    return {
        {"the file a link to itself",
         [=] {
             fs::rename(file, folder / "kept.db");
             fs::create_symlink(file.filename(), file);
         },
         [=] {
             EXPECT_TRUE(fs::is_symlink(file));
             fs::remove(file);
             fs::rename(folder / "kept.db", file);
         }},
        {"its folder a loop of links",
         [=] {
             fs::rename(folder, kept);
             fs::create_directory_symlink(loop.filename(), folder);
             fs::create_directory_symlink(folder.filename(), loop);
         },
         [=] {
             EXPECT_TRUE(fs::is_symlink(folder));
             fs::remove(folder);
             fs::remove(loop);
             fs::rename(kept, folder);
         }},
    };
}

}  // namespace linkloops
