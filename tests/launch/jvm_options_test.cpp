/*
 * Checks how launch_jvm_options turns the ram setting, the optimized switch, the user's argument
 * text and an optional agent into one ordered flag list.
 */
#include <gtest/gtest.h>

#include "launch/jvm_options.hpp"

namespace kivo {
namespace {

using Args = std::vector<std::string>;

TEST(JvmOptions, MemoryFlagsUserArgumentsAndAgent) {
  AppConfig c = default_config();
  c.optimized = false;
  c.java_args = "  ";
  c.ram = 512;
  EXPECT_EQ(launch_jvm_options(c, std::nullopt), (Args{"-Xmx512M", "-Xms512M"}));
  c.ram = 8192;
  EXPECT_EQ(launch_jvm_options(c, std::nullopt), (Args{"-Xmx8192M", "-Xms1024M"}));

  c.optimized = true;
  c.java_args = R"(-Dfoo=1 "-Dpath=a b")";
  Args all = launch_jvm_options(c, "-javaagent:/d/authlib-injector.jar=ely.by");
  // Two memory flags and the G1 set, then three more: the quotes keep the second user argument
  // whole, and the agent comes last.
  ASSERT_EQ(all.size(), 2 + G1_FLAGS.size() + 3);
  EXPECT_EQ(all[2], "-XX:+UseG1GC");
  EXPECT_EQ(all[2 + G1_FLAGS.size() - 1], "-XX:MaxTenuringThreshold=1");
  EXPECT_EQ(Args(all.end() - 3, all.end()),
            (Args{"-Dfoo=1", "-Dpath=a b", "-javaagent:/d/authlib-injector.jar=ely.by"}));
}

}  // namespace
}  // namespace kivo
