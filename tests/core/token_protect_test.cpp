/*
 * Covers how tokens are turned into their stored form and back, and the key file this depends on.
 * Protecting a token creates the key when there is none, so tests that look at the key call
 * protect_token first. Reading back has no error result: a protected text that cannot be opened
 * gives an empty token, while text without the prefix is returned unchanged.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/token_protect.hpp"
#include "support/temp_home.hpp"

namespace fs = std::filesystem;
using namespace kivo::platform;

TEST(TokenProtect, StoredFormIsRecognisableAndNotThePlainToken) {
  kivo::test::TempHome home;
  auto stored = protect_token("eyJhbGciOi.secret-token");
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_TRUE(stored->starts_with(PROTECTED_TOKEN_PREFIX));
  EXPECT_EQ(stored->find("secret-token"), std::string::npos);
  EXPECT_TRUE(is_protected_token(*stored));
  EXPECT_EQ(unprotect_token(*stored), "eyJhbGciOi.secret-token");
  EXPECT_NE(protect_token("eyJhbGciOi.secret-token").value(), *stored) << "a fresh nonce every time";
  EXPECT_EQ(protect_token("").value(), "") << "an empty token is stored empty";
  EXPECT_EQ(unprotect_token("Привет, token"), "Привет, token") << "a plain token of an older file";
}

TEST(TokenProtect, KeyLivesOutsideTheDataFolderReadableByTheUserAlone) {
  kivo::test::TempHome home;
  // Called for its side effect: it creates the key file and its folder, which are examined next.
  ASSERT_TRUE(protect_token("t"));
  const fs::path key = token_key_path();
  EXPECT_EQ(key, home.path() / ".config" / "kivo-launcher" / "token.key");
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(key.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // With the variable unset, the path must be derived from the home folder instead.
  kivo::test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(token_key_path(), home.path() / ".config" / "kivo-launcher" / "token.key") << "~/.config by default";
}

TEST(TokenProtect, WhatCannotBeUnprotectedReadsAsEmpty) {
  kivo::test::TempHome home;
  const std::string mine = protect_token("mine").value();
  const std::string p(PROTECTED_TOKEN_PREFIX);
  std::string tampered = mine;
  // Picks a letter that differs from the present one, so the text is changed whatever it held.
  tampered[p.size() + 20] = tampered[p.size() + 20] == 'A' ? 'B' : 'A';
  // The cases range from a bare prefix to a complete stored token with one character altered.
  for (const std::string& blob :
       {p, p + "!!!!", p + "AAAA", p + "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", tampered}) {
    EXPECT_EQ(unprotect_token(blob), "") << blob;
  }
  fs::remove(token_key_path());
  EXPECT_EQ(unprotect_token(mine), "") << "no key";
  ASSERT_TRUE(protect_token("other"));  // a new key, as on another machine
  EXPECT_EQ(unprotect_token(mine), "") << "another key";
}
