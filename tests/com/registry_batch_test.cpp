/*
 * Checks that a RegistryBatch holds back writing the registry file while changes stay visible
 * through the registry calls. Batches nest, and the file is written when the outermost one ends or
 * when another registry takes over. The tests compare the two views by reading the file directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/registry_batch.h"
#include "registry_dump.h"
#include "temp_registry.h"

namespace {

class RegistryBatch : public testing::Test {
protected:
    // Reads the stored file and not the registry in memory, so a change still held back does not
    // show up here.
    std::string FileText() const {
        std::ifstream in(registry.Folder() / "registry.txt");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Create(const char* path) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, path, &key), ERROR_SUCCESS);
        RegCloseKey(key);
    }
    xt::test::TempRegistry registry;
};

TEST_F(RegistryBatch, ChangesAreReadableAtOnceAndReachTheFileWhenTheOutermostBatchEnds) {
    Create("Before");
    xt::RegistryBatch outer;
    {
        xt::RegistryBatch inner;
        Create("During");
        EXPECT_TRUE(xt::test::KeyExists(HKEY_CURRENT_USER, "During"));
        EXPECT_EQ(inner.Commit(), ERROR_SUCCESS);
    }
    // The inner commit succeeded but wrote nothing, because the outer batch is still open.
    EXPECT_EQ(FileText().find("During"), std::string::npos);
    EXPECT_NE(FileText().find("Before"), std::string::npos);
    EXPECT_EQ(outer.Commit(), ERROR_SUCCESS);
    EXPECT_NE(FileText().find("During"), std::string::npos);
    EXPECT_EQ(outer.Commit(), ERROR_SUCCESS);  // once ended, ended
    Create("After");
    EXPECT_NE(FileText().find("After"), std::string::npos);
}

TEST_F(RegistryBatch, SwitchingFilesWritesTheBatchToTheFileItBeganOn) {
    xt::RegistryBatch batch;
    Create("Batched");
    // Constructing a second registry switches files, which ends the open batch and writes it to
    // the first folder.
    xt::test::TempRegistry other;
    EXPECT_NE(FileText().find("Batched"), std::string::npos);
    EXPECT_FALSE(xt::test::KeyExists(HKEY_CURRENT_USER, "Batched"));
    EXPECT_EQ(batch.Commit(), ERROR_INVALID_PARAMETER);  // it had already ended
}

}  // namespace
