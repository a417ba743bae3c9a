// The links file of an analysed folder killed half-way: after each kill
// "correspondances.ostrale.json" reads as the previous pairs or the new ones, and the next open
// of the folder (a recording opened from it, or its analysis) leaves no temporary file there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <string>

#include "stockage/analyse_dossier.hpp"
#include "tests/support/kill_writer.hpp"

namespace fs = std::filesystem;

namespace {

class Folder {
  public:
    Folder() {
        std::string tmpl = (fs::temp_directory_path() / "ostrale-links-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
        path_ = tmpl;
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

Correspondances pairs(std::string qxr, std::string video) {
    Correspondances c;
    c.qxr = {ElementDossier{qxr, 1718618400.0, 1718619000.0, {}, {}}};
    c.videos = {ElementDossier{video, 1718618390.0, 1718619010.0, {}, {}}};
    c.liens = {Lien{std::move(qxr), std::move(video)}};
    return c;
}

}  // namespace

TEST(LinksFileKill, PairsReadAsTheOldOnesOrTheNewOnes) {
    Folder folder;
    const fs::path file = folder.path() / std::string(kCorrespondancesFile);
    const Correspondances old_pairs = pairs("run1.qxr", "GX010001.MP4");
    Correspondances new_pairs = pairs("run1.qxr", "GX010002.MP4");
    new_pairs.videos.push_back(ElementDossier{"GX010001.MP4", {}, {}, {}, {}});
    const std::string before = correspondances_text(old_pairs);
    const Sender<AnalysisMessage> nobody;
    kill_test::Writer w;
    w.file = file;
    w.reset = [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << before; };
    w.write = [&] {
        auto r = write_correspondances(new_pairs, folder.path());
        EXPECT_TRUE(r) << r.error();
    };
    int opens = 0;
    w.open = [&] {
        // Alternately a recording of the folder opened (its links read) and the folder analysed.
        if (opens++ % 2 == 0) {
            (void)read_correspondances(folder.path() / "run1.qxr");
        } else {
            (void)scan_folder_pairs(folder.path(), nobody);
        }
        std::ifstream in(file, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        auto read = parse_correspondances(text);
        ASSERT_TRUE(read) << read.error();
        EXPECT_TRUE(*read == old_pairs || *read == new_pairs);
    };
    kill_test::kill_while_writing(w);
}
