// Files written under a temporary name: one that is committed takes its name, and the permissions of any
// file made there, one dropped is removed, and a handler's RemoveAll removes every one still held. Each
// file the process holds takes one of a fixed number of places, which a commit or a drop gives back.
#include "vnservice/CTemporaryFile.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::map<std::string, std::string> Contents(const std::filesystem::path& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        std::ifstream in(entry.path(), std::ios::binary);
        contents[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return contents;
}

// RemoveAll is for a process about to end: this test is the last in its process to hold such files.
TEST(TemporaryFile, committed_files_take_their_name_and_every_other_goes)
{
    TempFolder temp("reelfs-temporary-");
    const std::filesystem::path folder = temp.Path();
    const mode_t mask = ::umask(027);
    std::vector<std::unique_ptr<CTemporaryFile>> held;
    for (int i = 0; i < CTemporaryFile::MaxOpen; ++i)
    {
        held.push_back(std::make_unique<CTemporaryFile>());
        const int descriptor = held.back()->Create(folder / ("f" + std::to_string(i)));
        ASSERT_GE(descriptor, 0) << i;
        EXPECT_TRUE(
            held.back()->GetPath().starts_with((folder / ("f" + std::to_string(i) + ".reelfs-")).string()));
        EXPECT_EQ(::write(descriptor, "data", 4), 4);
        ::close(descriptor);
    }
    // No place is left until one is given back, by a commit or by dropping a file.
    CTemporaryFile extra;
    EXPECT_EQ(extra.Create(folder / "extra"), -1);
    EXPECT_EQ(errno, EMFILE);
    std::ofstream(folder / "f0") << "the file before";
    ASSERT_TRUE(held[0]->Commit());
    EXPECT_TRUE(held[0]->GetPath().empty());
    held[1].reset();
    // An object that makes another file drops the one it held.
    for (const std::string name : {"extra", "more"})
    {
        const int descriptor = extra.Create(folder / name);
        ASSERT_GE(descriptor, 0) << name;
        ::close(descriptor);
    }
    auto names = Contents(folder);
    EXPECT_EQ(names.size(), static_cast<std::size_t>(CTemporaryFile::MaxOpen));
    EXPECT_FALSE(names.lower_bound("extra")->first.starts_with("extra"));

    CTemporaryFile::RemoveAll();
    EXPECT_EQ(Contents(folder), (std::map<std::string, std::string>{{"f0", "data"}}));
    struct stat info;
    ASSERT_EQ(::stat((folder / "f0").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ::umask(mask);
}
} // namespace
