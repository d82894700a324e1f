/*
 * Checks the spell definition defaults, the JSON parser and the shipped spell file without
 * starting an engine. Parser tests feed text to ParseSpellList, while the file tests go through
 * LoadSpellListFile; both give back a result holding either an optional list or an error text.
 * Tests therefore assert that the list is present before dereferencing it, and refusals are
 * checked by searching the error for a telling fragment. The last test treats the shipped file as
 * data under contract, first asking that the list as a whole uses the options, then holding each
 * spell to numeric and naming limits.
 */
#include "spells/spell_list.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace rumble {
namespace {

// The root comes from a macro that the build must define as a string literal. The missing-file
// test borrows this path's directory, so moving the file affects both.
const std::filesystem::path kSpellFile =
    std::filesystem::path(RUMBLE_TEST_ASSETS_DIR) / "Spells" / "spells.json";

// These defaults matter beyond construction, because a key left out of the JSON ends up with them.
// An entry without "castType", for instance, is handled as a projectile and so needs a template.
TEST(SpellData, NewDefinitionIsNamedNewSpellAndEmpty) {
  const SpellData spell;
  EXPECT_EQ(spell.spellName, "New Spell");
  EXPECT_EQ(spell.castType, SpellCastType::Projectile);
  // Zero is a placeholder that the parser refuses, so each entry in a list has to state its own
  // cooldown.
  EXPECT_EQ(spell.cooldown, 0.0f);
  EXPECT_TRUE(spell.icon.empty() && spell.castSfx.empty() && spell.projectileTemplate.empty());
  EXPECT_EQ(spell.projectileVelocityAffectorType, SpellVelocityAffectorType::None);
  EXPECT_FALSE(spell.onHitTarget.doDamage || spell.onHitTarget.goThroughTiles);
  EXPECT_FALSE(spell.onSelfCast.doTeleport || spell.onSelfCast.doHealCaster);
  EXPECT_EQ(spell.onSelfCast.teleportType, SpellTeleportType::RandomPosition);
}

// Nearly every value here differs from its default, so a key that the parser accepts but forgets
// to store shows up as a mismatch.
TEST(SpellList, ReadsEveryFieldAndKeepsOrder) {
  // "B" stands before "A" on purpose: a parser that sorted by name would swap them and fail the
  // index checks below. Whole numbers such as 9 are given for float fields too, and must be
  // accepted there.
  const auto result = ParseSpellList(R"({"spells": [
    {"spellName": "B", "castType": "Projectile", "icon": "icon_b", "cooldown": 1.5,
     "castSfx": "cast_b", "projectileTemplate": "Spells/B", "projectileSpeed": 9,
     "projectileDrop": 0.5, "projectileVelocityAffectorType": "SinWave",
     "projectileVelocityAffectorIntensity": 2.5,
     "onHitTarget": {"doDamage": true, "damage": 2, "doStun": true, "stunDuration": 0.75,
       "doSpawnObject": true, "objectToSpawn": "Spells/BRemains", "objectToSpawnDestroyTime": 3,
       "doHealCaster": true, "healthToCaster": 1, "goThroughTiles": true}},
    {"spellName": "A", "castType": "Self", "cooldown": 2,
     "onSelfCast": {"doHealCaster": true, "healthToCaster": 2, "doDamageNearby": true,
       "nearbyDamageRange": 3, "nearbyDamage": 1, "doStunNearby": true, "nearbyStunRange": 4,
       "nearbyStunDuration": 1.25, "doTeleport": true, "teleportType": "FurthestPlayer",
       "doSpawnObject": true, "objectToSpawn": "Spells/AAura", "objectToSpawnDestroyTime": 0}}
  ]})");
  ASSERT_TRUE(result.spells.has_value()) << result.error;
  const auto& spells = *result.spells;
  // A fatal check, since indexing entries 0 and 1 of a shorter vector would be undefined
  // behaviour.
  ASSERT_EQ(spells.size(), 2u);

  const SpellData& b = spells[0];
  EXPECT_EQ(b.spellName, "B");
  EXPECT_EQ(b.icon, "icon_b");
  EXPECT_EQ(b.castSfx, "cast_b");
  EXPECT_EQ(b.projectileTemplate, "Spells/B");
  EXPECT_FLOAT_EQ(b.cooldown, 1.5f);
  EXPECT_FLOAT_EQ(b.projectileSpeed, 9.0f);
  EXPECT_FLOAT_EQ(b.projectileDrop, 0.5f);
  EXPECT_EQ(b.projectileVelocityAffectorType, SpellVelocityAffectorType::SinWave);
  EXPECT_FLOAT_EQ(b.projectileVelocityAffectorIntensity, 2.5f);
  EXPECT_TRUE(b.onHitTarget.doDamage && b.onHitTarget.doStun && b.onHitTarget.doSpawnObject &&
              b.onHitTarget.doHealCaster && b.onHitTarget.goThroughTiles);
  EXPECT_EQ(b.onHitTarget.damage, 2);
  EXPECT_FLOAT_EQ(b.onHitTarget.stunDuration, 0.75f);
  EXPECT_EQ(b.onHitTarget.objectToSpawn, "Spells/BRemains");
  EXPECT_FLOAT_EQ(b.onHitTarget.objectToSpawnDestroyTime, 3.0f);
  EXPECT_EQ(b.onHitTarget.healthToCaster, 1);
  // "doHealCaster" exists in both nested blocks. B sets it only under "onHitTarget", so this
  // catches a parser that writes one block's value into the other.
  EXPECT_FALSE(b.onSelfCast.doHealCaster);

  const SpellData& a = spells[1];
  EXPECT_EQ(a.spellName, "A");
  EXPECT_EQ(a.castType, SpellCastType::Self);
  // A self-cast spell may leave the template out; only projectile spells are refused without one.
  EXPECT_TRUE(a.projectileTemplate.empty());
  const SpellOnSelfCast& s = a.onSelfCast;
  EXPECT_TRUE(s.doHealCaster && s.doDamageNearby && s.doStunNearby && s.doTeleport &&
              s.doSpawnObject);
  EXPECT_EQ(s.healthToCaster, 2);
  EXPECT_FLOAT_EQ(s.nearbyDamageRange, 3.0f);
  EXPECT_EQ(s.nearbyDamage, 1);
  EXPECT_FLOAT_EQ(s.nearbyStunRange, 4.0f);
  EXPECT_FLOAT_EQ(s.nearbyStunDuration, 1.25f);
  // The default is RandomPosition, so this value can only have come from the text.
  EXPECT_EQ(s.teleportType, SpellTeleportType::FurthestPlayer);
  EXPECT_EQ(s.objectToSpawn, "Spells/AAura");
  EXPECT_FALSE(a.onHitTarget.doDamage);
}

TEST(SpellList, RefusesBadInputNamingTheEntry) {
  // The smallest entry that passes: it has no "castType", hence the projectile template. Other
  // cases wrap or repeat it, so it has to stay valid.
  const std::string ok = R"({"spellName": "Ok", "cooldown": 1, "projectileTemplate": "Spells/Ok"})";
  struct Case {
    const char* what;
    std::string text;
    std::string errorPart;  // must appear in the error
  };
  // Apart from its one defect, an entry should be valid, or another check may answer first: the
  // "colldown" entry still has a proper "cooldown". Entry numbers in errors count from 0, so the
  // second of two "Ok" entries is entry 1. The number 4294967296 is 2^32, which would wrap to 0 if
  // cut to 32 bits, and 1e300 fits a double but not a float, whose largest value is about 3.4e38.
  const Case cases[] = {
      {"not JSON", "{\"spells\": [", "not valid JSON"},
      {"empty text", "", "not valid JSON"},
      {"top level array", "[" + ok + "]", "top level"},
      {"no spells key", "{}", "\"spells\""},
      {"spells not an array", R"({"spells": {}})", "\"spells\""},
      {"empty list", R"({"spells": []})", "empty"},
      {"entry not an object", "{\"spells\": [" + ok + ", 3]}", "entry 1"},
      {"unknown key", R"({"spells": [{"spellName": "Zap", "cooldown": 1, "castType": "Self",
         "colldown": 2}]})", "entry 0 (\"Zap\"): unknown key \"colldown\""},
      {"unknown nested key", R"({"spells": [{"spellName": "Zap", "cooldown": 1,
         "castType": "Self", "onSelfCast": {"doHeal": true}}]})", "Zap\").onSelfCast: unknown key"},
      {"wrong type", R"({"spells": [{"spellName": "Zap", "cooldown": "1"}]})", "\"cooldown\""},
      {"bool as number", R"({"spells": [{"spellName": "Zap", "cooldown": 1, "castType": "Self",
         "onSelfCast": {"doHealCaster": 1}}]})", "\"doHealCaster\""},
      {"unknown cast type", R"({"spells": [{"spellName": "Zap", "cooldown": 1,
         "castType": "Beam"}]})", "Projectile, Self"},
      {"cast type as number", R"({"spells": [{"spellName": "Zap", "cooldown": 1,
         "castType": 1}]})", "\"castType\""},
      {"unknown teleport type", R"({"spells": [{"spellName": "Zap", "cooldown": 1,
         "castType": "Self", "onSelfCast": {"teleportType": "Home"}}]})", "\"teleportType\""},
      {"fractional damage", R"({"spells": [{"spellName": "Zap", "cooldown": 1, "castType": "Self",
         "onSelfCast": {"nearbyDamage": 1.5}}]})", "whole number"},
      {"damage beyond 32 bits", R"({"spells": [{"spellName": "Zap", "cooldown": 1,
         "castType": "Self", "onSelfCast": {"nearbyDamage": 4294967296}}]})", "32-bit"},
      {"float beyond 32 bits", R"({"spells": [{"spellName": "Zap", "cooldown": 1e300,
         "castType": "Self"}]})", "finite"},
      {"empty name", R"({"spells": [{"spellName": "", "cooldown": 1, "castType": "Self"}]})",
       "\"spellName\" is empty"},
      {"duplicate name", "{\"spells\": [" + ok + ", " + ok + "]}", "entry 1 (\"Ok\")"},
      {"zero cooldown", R"({"spells": [{"spellName": "Zap", "castType": "Self"}]})", "cooldown"},
      {"negative cooldown", R"({"spells": [{"spellName": "Zap", "cooldown": -1,
         "castType": "Self"}]})", "cooldown"},
      {"projectile without template", R"({"spells": [{"spellName": "Zap", "cooldown": 1}]})",
       "projectileTemplate"},
      {"spawn without object", R"({"spells": [{"spellName": "Zap", "cooldown": 1,
         "castType": "Self", "onSelfCast": {"doSpawnObject": true}}]})", "objectToSpawn"},
  };
  // Control for the table: the shared entry is accepted alone, so the cases built from it fail
  // because of what was added around it.
  ASSERT_TRUE(ParseSpellList("{\"spells\": [" + ok + "]}").spells.has_value());
  for (const auto& c : cases) {
    const auto result = ParseSpellList(c.text);
    // Non-fatal, so one wrongly accepted text doesn't hide the results of the cases after it.
    EXPECT_FALSE(result.spells.has_value()) << c.what;
    EXPECT_NE(result.error.find(c.errorPart), std::string::npos)
        << c.what << ": error was \"" << result.error << "\"";
  }
}

TEST(SpellList, MissingFileIsAnError) {
  const auto result = LoadSpellListFile(kSpellFile.parent_path() / "no-such-file.json");
  EXPECT_FALSE(result.spells.has_value());
  EXPECT_NE(result.error.find("cannot open"), std::string::npos);
}

// The shipped spells: every option of a definition is used by at least one of them, and the
// values stay within the ranges the game is balanced for (characters have 5 health points).
TEST(ShippedSpells, LoadAndCoverEveryOption) {
  const auto result = LoadSpellListFile(kSpellFile);
  ASSERT_TRUE(result.spells.has_value()) << result.error;
  const auto& spells = *result.spells;
  ASSERT_GE(spells.size(), 8u);

  // Takes std::function so that each differently typed lambda below can be passed. It proves only
  // that some spell matches; limits on every spell are left to the loop at the end.
  auto any = [&](const std::function<bool(const SpellData&)>& test) {
    return std::any_of(spells.begin(), spells.end(), test);
  };
  auto projectile = [](const SpellData& s) { return s.castType == SpellCastType::Projectile; };
  auto self = [](const SpellData& s) { return s.castType == SpellCastType::Self; };

  EXPECT_TRUE(any([&](const SpellData& s) {
    return projectile(s) && s.projectileDrop == 0 &&
           s.projectileVelocityAffectorType == SpellVelocityAffectorType::None;
  })) << "level flight";
  EXPECT_TRUE(any([&](const SpellData& s) {
    // A positive drop means downward flight. Sine-wave spells are left out because their path also
    // sets the vertical speed, so they wouldn't show a plain drop.
    return projectile(s) && s.projectileDrop > 0 &&
           s.projectileVelocityAffectorType == SpellVelocityAffectorType::None;
  })) << "dropping flight";
  EXPECT_TRUE(any([&](const SpellData& s) {
    // Intensity must be above 0, as a wave of intensity 0 leaves just the steady drop.
    return projectile(s) && s.projectileVelocityAffectorType == SpellVelocityAffectorType::SinWave &&
           s.projectileVelocityAffectorIntensity > 0;
  })) << "sine-wave path";
  EXPECT_TRUE(any([&](const SpellData& s) { return projectile(s) && s.onHitTarget.goThroughTiles; }))
      << "through tiles";
  EXPECT_TRUE(any([&](const SpellData& s) {
    // This check and the next split on the destroy time: above 0 the object is removed after that
    // many seconds, while 0 or less means it stays.
    return projectile(s) && s.onHitTarget.doSpawnObject && s.onHitTarget.objectToSpawnDestroyTime > 0;
  })) << "object left for a while";
  EXPECT_TRUE(any([&](const SpellData& s) {
    return projectile(s) && s.onHitTarget.doSpawnObject &&
           s.onHitTarget.objectToSpawnDestroyTime <= 0;
  })) << "object that stays";
  EXPECT_TRUE(any([&](const SpellData& s) {
    return s.onHitTarget.doStun && s.onHitTarget.stunDuration > 0;
  })) << "stun on hit";
  EXPECT_TRUE(any([&](const SpellData& s) {
    return s.onHitTarget.doHealCaster && s.onHitTarget.healthToCaster > 0;
  })) << "heal the caster on hit";
  EXPECT_TRUE(any([&](const SpellData& s) {
    return self(s) && s.onSelfCast.doHealCaster && s.onSelfCast.healthToCaster > 0;
  })) << "self heal";
  EXPECT_TRUE(any([&](const SpellData& s) {
    return self(s) && s.onSelfCast.doDamageNearby && s.onSelfCast.nearbyDamage > 0 &&
           s.onSelfCast.nearbyDamageRange > 0;
  })) << "nearby damage";
  EXPECT_TRUE(any([&](const SpellData& s) {
    return self(s) && s.onSelfCast.doStunNearby && s.onSelfCast.nearbyStunDuration > 0 &&
           s.onSelfCast.nearbyStunRange > 0;
  })) << "nearby stun";
  // The types are listed by hand, so a new enumerator goes unchecked until it is added here.
  for (auto type : {SpellTeleportType::RandomPosition, SpellTeleportType::RandomPlayer,
                    SpellTeleportType::NearestPlayer, SpellTeleportType::FurthestPlayer,
                    SpellTeleportType::TopOfMap}) {
    EXPECT_TRUE(any([&](const SpellData& s) {
      return self(s) && s.onSelfCast.doTeleport && s.onSelfCast.teleportType == type;
    })) << "teleport " << ToString(type);
  }

  for (const auto& s : spells) {
    SCOPED_TRACE(s.spellName);
    EXPECT_GE(s.cooldown, 0.6f);
    EXPECT_LE(s.cooldown, 4.0f);
    // Calling rfind with position 0 tests for a prefix: "icon_b" gives 0, while "my_icon_b" or an
    // empty string gives npos. Icon and sound are thus required of shipped spells, although the
    // parser accepts entries without them.
    EXPECT_EQ(s.icon.rfind("icon_", 0), 0u);
    EXPECT_EQ(s.castSfx.rfind("cast_", 0), 0u);
    if (projectile(s)) {
      EXPECT_EQ(s.projectileTemplate.rfind("Spells/", 0), 0u);
      EXPECT_GE(s.projectileSpeed, 8.0f);
      EXPECT_LE(s.projectileSpeed, 14.0f);
      // Stricter than the parser: a shipped projectile that only stuns or heals would fail here.
      EXPECT_TRUE(s.onHitTarget.doDamage);
    }
    // Checked only when the flag is set, since an unused amount may stay at its default. With 5
    // health points, damage 2 takes three hits to bring a character down and damage 1 takes five.
    if (s.onHitTarget.doDamage) {
      EXPECT_GE(s.onHitTarget.damage, 1);
      EXPECT_LE(s.onHitTarget.damage, 2);
    }
    if (s.onSelfCast.doDamageNearby) {
      EXPECT_GE(s.onSelfCast.nearbyDamage, 1);
      EXPECT_LE(s.onSelfCast.nearbyDamage, 2);
    }
    if (s.onHitTarget.doSpawnObject) {
      EXPECT_EQ(s.onHitTarget.objectToSpawn.rfind("Spells/", 0), 0u);
    }
    if (s.onSelfCast.doSpawnObject) {
      EXPECT_EQ(s.onSelfCast.objectToSpawn.rfind("Spells/", 0), 0u);
    }
  }
}

}  // namespace
}  // namespace rumble
