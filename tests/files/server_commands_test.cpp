// The server-list commands on an instance.
#include <gtest/gtest.h>

#include "core/commands.hpp"
#include "files_fixture.hpp"
#include "instances/server_commands.hpp"

namespace {

using namespace filestest;
using namespace kivo;

class ServerCommands : public InstanceTest {};

TEST_F(ServerCommands, SaveListDelete) {
  auto empty = list_instance_servers("test");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
  // Listing must not create the file as a side effect; the first save does that.
  EXPECT_FALSE(fs::exists(game / "servers.dat"));
  auto saved = save_instance_server("test", std::nullopt, "  Мой сервер ", "play.example.org");
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ((*saved)[0].name, "Мой сервер");
  EXPECT_TRUE(fs::exists(game / "servers.dat"));
  EXPECT_EQ(reply_json((*saved)[0]), R"({"name":"Мой сервер","address":"play.example.org","icon":""})");
  EXPECT_EQ(*list_instance_servers("test"), *saved);
  // Indices start at zero, so with one entry stored 1 is already past the end. The refused call
  // must leave the list alone, since index 0 is deleted right after it.
  EXPECT_EQ(delete_instance_server("test", 1).error(), SERVER_NOT_FOUND_TEXT);
  auto left = delete_instance_server("test", 0);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());
}

TEST_F(ServerCommands, ErrorsInTheirOrder) {
  // The name is checked before the instance is looked at.
  EXPECT_EQ(save_instance_server("Bad Id", std::nullopt, " ", "a").error(), SERVER_EDIT_EMPTY_TEXT);
  EXPECT_EQ(save_instance_server("Bad Id", std::nullopt, "n", "a").error(), INVALID_INSTANCE_ID);
  EXPECT_EQ(list_instance_servers("ghost").error(), "инстанс ghost не найден");
  EXPECT_EQ(delete_instance_server("ghost", 0).error(), "инстанс ghost не найден");
  // Failed commands must not create a folder for an unknown instance.
  EXPECT_FALSE(fs::exists(instance_dir("ghost")));
}

}  // namespace
