// The settings the engine reads and writes, each listed once with its name
// (the display name of its item in the configuration), the kind of value the
// engine reads and the value taken when a tree holds none. Engine code
// outside settings/ reaches settings only through these keys: the engine is
// built with ORV_ENGINE_READS_BY_KEY, which makes by-name access there a
// compile error (see paramtree.h). A test checks every listed key against the
// shipped default configuration, so a key the configuration lacks, or holds
// as another kind of value, fails there.
//
// A call site whose own default differs from the listed one passes it
// explicitly: GetSetting(tree, kMatTemp, 270).
#pragma once

#include <string>

#include "settings/engine_names.h"
#include "settings/paramtree.h"

// The kind of value read: Int reads integer, check and list items (a list's
// chosen index), Double reads real items, Str reads text items and a list's
// chosen text.
enum class SettingKind { Int, Double, Str };

// X(kind, constant, "name", default), one line per setting.
#define ORV_ENGINE_SETTINGS(X)                                             \
    /* Layers and the general parameters cached per build */              \
    X(Double, kChordError, "Chord Error", 0.01)                            \
    X(Double, kProfileGap, "Profile Gap", 3.0)                             \
    X(Double, kSliceThick, "Slice Thick", 0.2)                             \
    X(Str, kCustomThick, "Custom Thick", "")                               \
    X(Double, kMaxSliceThick, "Max Slice Thick", 0.2)                      \
    X(Double, kThickRatio, "Thick Ratio", 1.0)                             \
    X(Double, kLayerThick, "Layer Thick", 0.2)                             \
    X(Int, kLevelEnable, "Level Enable", 1)                                \
    X(Double, kLevelAngle, "Level Angle", 30)                              \
    X(Int, kTopLayers, "Top Layers", 4)                                    \
    X(Int, kBottomLayers, "Bottom Layers", 4)                              \
    X(Double, kMinLevelArea, "Min Level Area", 5)                          \
    X(Int, kLayerPause, "Layer Pause", 0)                                  \
    /* Printer */                                                          \
    X(Int, kModelID, "Model ID", -1)                                       \
    X(Str, kModelName, "Model Name", "Unknow")                             \
    X(Double, kOriginX, "Origin X", 0)                                     \
    X(Double, kOriginY, "Origin Y", 0)                                     \
    X(Double, kOriginZ, "Origin Z", 0)                                     \
    X(Double, kBuildSizeX, "Build Size X", 100)                            \
    X(Double, kBuildSizeY, "Build Size Y", 100)                            \
    X(Double, kBuildSizeZ, "Build Size Z", 100)                            \
    X(Double, kOriginX2N, "Origin X_2N", 0)                                \
    X(Double, kOriginY2N, "Origin Y_2N", 0)                                \
    X(Double, kOriginZ2N, "Origin Z_2N", 0)                                \
    X(Double, kBuildSizeX2N, "Build Size X_2N", 100)                       \
    X(Double, kBuildSizeY2N, "Build Size Y_2N", 100)                       \
    X(Double, kBuildSizeZ2N, "Build Size Z_2N", 100)                       \
    X(Int, kSeparateDrive55, "Separate Drive 55", 0)                       \
    X(Int, kCompactCode, "Compact Code", 0)                                \
    X(Int, kOutputGCode, "Output GCode", 0)                                \
    /* Extruders */                                                        \
    X(Int, kExtruder1, "Extruder 1", 1)                                    \
    X(Int, kExtruder2, "Extruder 2", 1)                                    \
    X(Int, kExtruder3, "Extruder 3", 1)                                    \
    X(Str, kE1Mat, "E1 Mat", "Unknow")                                     \
    X(Str, kE2Mat, "E2 Mat", "Unknow")                                     \
    X(Str, kE3Mat, "E3 Mat", "Unknow")                                     \
    X(Double, kE1Scale, "E1 Scale", 1)                                     \
    X(Double, kE2Scale, "E2 Scale", 1)                                     \
    X(Double, kE3Scale, "E3 Scale", 1)                                     \
    X(Double, kE1OffsetX, "E1 Offset X", 0)                                \
    X(Double, kE2OffsetX, "E2 Offset X", 0)                                \
    X(Double, kE3OffsetX, "E3 Offset X", 0)                                \
    X(Double, kE1OffsetY, "E1 Offset Y", 0)                                \
    X(Double, kE2OffsetY, "E2 Offset Y", 0)                                \
    X(Double, kE3OffsetY, "E3 Offset Y", 0)                                \
    X(Double, kE1OffsetZ, "E1 Offset Z", 0)                                \
    X(Double, kE2OffsetZ, "E2 Offset Z", 0)                                \
    X(Double, kE3OffsetZ, "E3 Offset Z", 0)                                \
    X(Str, kE1Switch, "E1 Switch", "")                                     \
    X(Str, kE2Switch, "E2 Switch", "")                                     \
    X(Str, kE3Switch, "E3 Switch", "")                                     \
    X(Str, kE1Dia, "E1 Dia", "0.4mm")                                      \
    X(Str, kE2Dia, "E2 Dia", "0.4mm")                                      \
    /* Material */                                                         \
    X(Str, kMatName, "Mat Name", "Unknow001")                              \
    X(Int, kMatID, "Mat ID", 66024)                                        \
    X(Int, kMatTemp, "Mat Temp", 199)                                      \
    X(Int, kPlatformTemp, "Platform Temp", 50)                             \
    X(Double, kShrinkX, "Shrink X", 0)                                     \
    X(Double, kShrinkY, "Shrink Y", 0)                                     \
    X(Double, kShrinkZ, "Shrink Z", 0)                                     \
    X(Double, kMatDensity, "Mat Density", 1)                               \
    X(Double, kMatSpeedRatio, "Mat Speed Ratio", 1)                        \
    X(Double, kMatDia, "Mat Dia", 1.7)                                     \
    X(Int, kProfileTempTune, "Profile Temp Tune", 0)                       \
    X(Int, kHatchTempTune, "Hatch Temp Tune", 0)                           \
    X(Int, kSupportTempTune, "Support Temp Tune", 0)                       \
    X(Int, kRaftTempTune, "Raft Temp Tune", 0)                             \
    /* Path type IDs */                                                    \
    X(Int, kProfileID, "Profile ID", 100)                                  \
    X(Int, kInnerProfileID, "Inner Profile ID", 200)                       \
    X(Int, kTopID, "Top ID", 1000)                                         \
    X(Int, kBottomID, "Bottom ID", 1100)                                   \
    X(Int, kInfillID, "Infill ID", 1200)                                   \
    X(Int, kSupportID, "Support ID", 2000)                                 \
    X(Int, kSupportHatchID, "Support Hatch ID", 2100)                      \
    X(Int, kRaftID, "Raft ID", 3000)                                       \
    /* Line widths (scaled to the layer by GetWidth) */                    \
    X(Double, kProfileWidth, "Profile Width", 0.5)                         \
    X(Double, kInnerProfileWidth, "Inner Profile Width", 0.5)              \
    X(Double, kTopWidth, "Top Width", 0.5)                                 \
    X(Double, kBottomWidth, "Bottom Width", 0.5)                           \
    X(Double, kInfillWidth, "Infill Width", 0.5)                           \
    X(Double, kSupportWidth, "Support Width", 0.6)                         \
    /* Speeds and accelerations */                                         \
    X(Double, kProfileSpeed, "Profile Speed", 20)                          \
    X(Double, kInnerProfileSpeed, "Inner Profile Speed", 20)               \
    X(Double, kTopSpeed, "Top Speed", 20)                                  \
    X(Double, kBottomSpeed, "Bottom Speed", 20)                            \
    X(Double, kInfillSpeed, "Infill Speed", 20)                            \
    X(Double, kSupportSpeed, "Support Speed", 20)                          \
    X(Double, kSupportHatchSpeed, "Support Hatch Speed", 20)               \
    X(Double, kProfilePrintAcc, "Profile PrintAcc", 1000)                  \
    X(Double, kInfillPrintAcc, "Infill PrintAcc", 1000)                    \
    X(Double, kSupportPrintAcc, "Support PrintAcc", 1000)                  \
    X(Double, kJumpSpeed, "Jump Speed", 151)                               \
    X(Double, kJumpAcc, "Jump Acc", 2345)                                  \
    X(Double, kRetractSpeed, "Retract Speed", 1234)                        \
    X(Double, kRetractLength, "Retract Length", 20.11)                     \
    X(Double, kSlowestSpeed, "Slowest Speed", 10)                          \
    X(Double, kMinLayerTime, "Min Layer Time", 10)                         \
    X(Str, kFirstLayerSpeed, "First Layer Speed", "50")                    \
    X(Int, kFirstLayerFeed, "First Layer Feed", 100)                       \
    X(Double, kShortProfileLength, "Short Profile Length", 30)             \
    X(Double, kZHopDistance, "Z Hop Distance", 0)                          \
    X(Double, kStringFactor, "String Factor", 50)                          \
    X(Double, kEndingFactor, "Ending Factor", 0)                           \
    X(Int, kResetExtrudeAxis, "Reset Extrude Axis", 0)                     \
    X(Int, kPrintCooling, "Print Cooling", 0)                              \
    /* Extrusion factors */                                                \
    X(Double, kProfileExtrude, "Profile Extrude", 1)                       \
    X(Double, kInnerProfileExtrude, "Inner Profile Extrude", 1)            \
    X(Double, kTopExtrude, "Top Extrude", 1)                               \
    X(Double, kBottomExtrude, "Bottom Extrude", 1)                         \
    X(Double, kInfillExtrude, "Infill Extrude", 1)                         \
    X(Double, kSupportExtrude, "Support Extrude", 1)                       \
    /* Nozzle of each path type */                                         \
    X(Int, kProfileNozzle, "Profile Nozzle", 0)                            \
    X(Int, kInnerProfileNozzle, "Inner Profile Nozzle", 0)                 \
    X(Int, kTopNozzle, "Top Nozzle", 0)                                    \
    X(Int, kBottomNozzle, "Bottom Nozzle", 0)                              \
    X(Int, kInfillNozzle, "Infill Nozzle", 0)                              \
    X(Int, kSupportNozzle, "Support Nozzle", 1)                            \
    X(Int, kSupportHatchNozzle, "Support Hatch Nozzle", 1)                 \
    X(Int, kRaftNozzle, "Raft Nozzle", 0)                                  \
    X(Int, kRaftTopNozzle, "Raft Top Nozzle", 1)                           \
    /* Shells */                                                           \
    X(Double, kFuseRadius, "Fuse Radius", 0)                               \
    X(Int, kThinWall, "Thin Wall", 0)                                      \
    X(Double, kSpaceOfPartSupport, "Space of Part Support", 0.3)           \
    X(Int, kProfileNumber, "Profile Number", 1)                            \
    X(Double, kProfileTolerance, "Profile Tolerance", 0)                   \
    X(Double, kShrinkRadius, "Shrink Radius", 10.0)                        \
    X(Double, kShrinkRatio, "Shrink ratio", 0)                             \
    X(Double, kMaxShrink, "Max Shrink", 0.5)                               \
    X(Int, kRodShrink, "Rod Shrink", 0)                                    \
    X(Int, kHoleShrink, "Hole Shrink", 0)                                  \
    X(Double, kJerkLength, "Jerk Length", 0)                               \
    X(Int, kPurgeProfile, "Purge Profile", 3)                              \
    /* Infill */                                                           \
    X(Int, kFullFillArea, "Full Fill Area", 10)                            \
    X(Double, kFillExpand, "Fill Expand", 2.0)                             \
    X(Double, kProfileOverlap, "Profile Overlap", 0.2)                     \
    X(Double, kBottomOverlap, "Bottom Overlap", 0.5)                       \
    X(Int, kHatchProfile, "Hatch Profile", 0)                              \
    X(Double, kFillIncrease, "Fill Increase", 0)                           \
    X(Int, kTopFill, "Top Fill", 1)                                        \
    X(Int, kInnerFill, "Inner Fill", 1)                                    \
    X(Int, kAngleIncrease, "Angle Increase", 90)                           \
    X(Double, kFillHatchAngle, "Fill Hatch Angle", 45.0)                   \
    X(Str, kCustomAngle, "Custom Angle", "")                               \
    X(Int, kInfillDensity, "Infill Density", 25)                           \
    X(Int, kPurgeDensity, "Purge Density", 25)                             \
    X(Int, kSpecialMode, "Special Mode", 0)                                \
    /* Supports */                                                         \
    X(Int, kSupportEnable, "Support Enable", 1)                            \
    X(Int, kSupportLayers, "Support Layers", 3)                            \
    X(Double, kSupportAngle, "Support Angle", 40)                          \
    X(Double, kMinSupportArea, "Min Support Area", 5)                      \
    X(Int, kSupportDensity, "Support Density", 20)                         \
    X(Double, kSupportSmooth, "Support Smooth", 0)                         \
    X(Double, kSupportExpand, "Support Expand", 2.0)                       \
    X(Double, kMinSuspendEdgeLenght, "Min Suspend Edge Lenght", 5.0)       \
    X(Double, kSuspendLift, "Suspend Lift", 1.0)                           \
    X(Double, kSupportStretchAngle, "Support Stretch Angle", 0)            \
    X(Double, kSupportHatchAngle, "Support Hatch Angle", 15.0)             \
    X(Double, kSupportSparseAngle, "Support Sparse Angle", 105.0)          \
    X(Int, kSupportProfile, "Support Profile", 0)                          \
    X(Int, kSupportFill, "Support Fill", 1)                                \
    X(Int, kSupportBond, "Support Bond", 20)                               \
    /* Raft and first layer */                                             \
    X(Int, kRaftEnable, "Raft Enable", 1)                                  \
    X(Int, kRaftLayer, "Raft Layer", 4)                                    \
    X(Double, kRaftThick, "Raft Thick", 0.25)                              \
    X(Double, kRaftExpand, "Raft Expand", 0)                               \
    X(Int, kRaftMode, "Raft Mode", 0)                                      \
    X(Double, kRaftWidth, "Raft Width", 1.0)                               \
    X(Double, kRaftBaseExtrude, "Raft Base Extrude", 2.0)                  \
    X(Double, kRaftExtrude, "Raft Extrude", 1.0)                           \
    X(Double, kRaftBaseSpeed, "Raft Base Speed", 15)                       \
    X(Double, kRaftSpeed, "Raft Speed", 20)                                \
    X(Double, kRaftPrintAcc, "Raft PrintAcc", 500)                         \
    X(Int, kFirstLayerBrim, "First Layer Brim", 0)                         \
    X(Int, kPreheat, "Preheat", 0)                                         \
    X(Int, kAutoClose, "Auto Close", 0)                                    \
    /* Path order */                                                       \
    X(Int, kLayerStart, "Layer Start", 0)                                  \
    X(Int, kLayerStartX, "Layer Start X", 0)                               \
    X(Int, kLayerStartY, "Layer Start Y", 0)                               \
    X(Int, kProfileStart, "Profile Start", 0)                              \
    X(Int, kInfillFirst, "Infill First", 0)                                \
    X(Int, kSupportFirst, "Support First", 0)                              \
    X(Int, kJointSize, "Joint Size", 0)                                    \
    X(Int, kJointCross, "Joint Cross", 0)                                  \
    X(Double, kJointExtend, "Joint Extend", 5)                             \
    /* Script lines (an enable switch and its script) */                   \
    X(Int, kEnablePrintStartScript, "Enable Print Start Script", 0)        \
    X(Str, kPrintStartScript, "Print Start Script", "")                    \
    X(Int, kEnablePrintEndScript, "Enable Print End Script", 0)            \
    X(Str, kPrintEndScript, "Print End Script", "")                        \
    X(Str, kStartCoolFanScript, "Start Cool Fan Script", "")               \
    X(Str, kStopCoolFanScript, "Stop Cool Fan Script", "")                 \
    X(Int, kEnableLayerStartScript, "Enable Layer Start Script", 0)        \
    X(Str, kLayerStartScript, "Layer Start Script", "")                    \
    X(Int, kEnableLayerEndScript, "Enable Layer End Script", 0)            \
    X(Str, kLayerEndScript, "Layer End Script", "")                        \
    X(Int, kEnableProfileStartScript, "Enable Profile Start Script", 0)    \
    X(Str, kProfileStartScript, "Profile Start Script", "")                \
    X(Int, kEnableProfileEndScript, "Enable Profile End Script", 0)        \
    X(Str, kProfileEndScript, "Profile End Script", "")                    \
    X(Int, kEnableInfillStartScript, "Enable Infill Start Script", 0)      \
    X(Str, kInfillStartScript, "Infill Start Script", "")                  \
    X(Int, kEnableInfillEndScript, "Enable Infill End Script", 0)          \
    X(Str, kInfillEndScript, "Infill End Script", "")                      \
    X(Int, kEnableSupportStartScript, "Enable Support Start Script", 0)    \
    X(Str, kSupportStartScript, "Support Start Script", "")                \
    X(Int, kEnableSupportEndScript, "Enable Support End Script", 0)        \
    X(Str, kSupportEndScript, "Support End Script", "")                    \
    X(Int, kEnablePathStartScript, "Enable Path Start Script", 0)          \
    X(Str, kPathStartScript, "Path Start Script", "")                      \
    X(Int, kEnablePathEndScript, "Enable Path End Script", 0)              \
    X(Str, kPathEndScript, "Path End Script", "")

// Index of each listed setting in kEngineSettings.
enum class SettingId : int {
// Keeps only the constant of each list line, so the enumerators count up from 0: kChordError is 0,
// kProfileGap 1, kSliceThick 2. The enum is scoped because the key constants made further down
// carry the same names at namespace scope; an unscoped enum would clash with them.
#define ORV_SETTING_ID(kind, id, name, def) id,
    ORV_ENGINE_SETTINGS(ORV_SETTING_ID)
#undef ORV_SETTING_ID
};

// One listed setting; the default of its kind is set, the others are zero.
struct SettingInfo {
    // The exact text handed to the tree for lookup, so its spelling is part of the key. "Min
    // Suspend Edge Lenght" or "Shrink ratio" changed here alone would ask the tree for a different
    // name.
    const char* name;
    // Tells which of the three defaults below counts. For keys generated from the list it equals
    // the key's template argument, since both come from the same line.
    SettingKind kind;
    // Zero also in Double and Str entries, and a legitimate default of many Int ones, so a zero
    // here says nothing about the kind; test kind instead. kModelID shows that negative defaults
    // are allowed (-1).
    int intDefault;
    // Holds whole-number defaults as reals: the 30 listed for kLevelAngle is stored as 30.0. In
    // Int and Str entries it is 0.0.
    double doubleDefault;
    // Null in Int and Double entries, and a string literal, possibly empty, in Str ones. Code that
    // walks the whole table must check kind before making a std::string of it, because building
    // one from null is undefined.
    const char* strDefault;
};

// The braces matter: they forbid narrowing, so an Int line with a default such as 0.5 stops the
// build instead of being cut to 0. The values follow the member order of SettingInfo, so a member
// added or moved there has to be matched in all three of these macros.
#define ORV_SETTING_INFO_Int(name, def) SettingInfo{name, SettingKind::Int, def, 0.0, nullptr}
// A whole number is accepted despite the braces, because it is a constant that double can hold
// exactly: 151 for kJumpSpeed becomes 151.0.
#define ORV_SETTING_INFO_Double(name, def) SettingInfo{name, SettingKind::Double, 0, def, nullptr}
// The default must be quoted even when it looks like a number, as with "50" for kFirstLayerSpeed;
// a bare 50 does not convert to a pointer and fails to compile. Only the pointer is stored, which
// is enough because string literals live as long as the program.
#define ORV_SETTING_INFO_Str(name, def) SettingInfo{name, SettingKind::Str, 0, 0.0, def}
// Pastes the kind onto the helper's name to choose the right one. X(Int, kTopLayers, "Top Layers",
// 4) becomes ORV_SETTING_INFO_Int("Top Layers", 4), and then SettingInfo{"Top Layers",
// SettingKind::Int, 4, 0.0, nullptr}. The constant is dropped, as the entry's position stands for
// it. A new kind needs its own helper here, and the helpers must stay defined until the table
// below has been expanded.
#define ORV_SETTING_INFO(kind, id, name, def) ORV_SETTING_INFO_##kind(name, def),
// Every setting the engine reads or writes, in list order.
inline constexpr SettingInfo kEngineSettings[] = {ORV_ENGINE_SETTINGS(ORV_SETTING_INFO)};
#undef ORV_SETTING_INFO
#undef ORV_SETTING_INFO_Int
#undef ORV_SETTING_INFO_Double
#undef ORV_SETTING_INFO_Str

// A key of the list: which setting and, by its type, the kind of value read.
template <SettingKind K>
struct SettingKey {
    // The whole content of a key, so keys are cheap to pass by value. Nothing checks it against K:
    // IntKey{SettingId::kChordError} written by hand compiles, but its fallback is intDefault, 0,
    // not the listed 0.01. An empty key, IntKey{}, has id 0 and so also names "Chord Error". Use
    // the generated constants rather than building keys.
    SettingId id;
    // Direct indexing, without a search: kProfileGap has id 1 and gets kEngineSettings[1]. The
    // index is not checked at run time, so an id cast from an arbitrary number could read past the
    // table. The reference points into static data and stays valid for the whole run.
    constexpr const SettingInfo& Info() const { return kEngineSettings[static_cast<int>(id)]; }
    // Goes through the table instead of keeping a copy in the key, so the name handed to the tree
    // is the listed one for readers and writers alike.
    constexpr const char* Name() const { return Info().name; }
};
using IntKey = SettingKey<SettingKind::Int>;
using DoubleKey = SettingKey<SettingKind::Double>;
using StrKey = SettingKey<SettingKind::Str>;

// Pastes the kind onto "Key" to get the alias: X(Double, kProfileGap, "Profile Gap", 3.0) becomes
// inline constexpr DoubleKey kProfileGap{SettingId::kProfileGap}; so the kind in the list fixes
// the type at compile time. The aliases must therefore be declared above this point and be named
// after the kinds. Being inline, each constant is one object however many source files include the
// header.
#define ORV_SETTING_KEY(kind, id, name, def) inline constexpr kind##Key id{SettingId::id};
// No semicolon follows, since each expanded line ends with its own. A constant listed twice
// already fails in SettingId, but a display name listed twice under two constants compiles, and
// both keys then address the same item with possibly different defaults.
ORV_ENGINE_SETTINGS(ORV_SETTING_KEY)
#undef ORV_SETTING_KEY

// ---- families of keys

// Entry n is the setting of extruder n + 1.
inline constexpr IntKey kExtruderEnable[MAX_EXTRUDERS] = {kExtruder1, kExtruder2, kExtruder3};
// The initialisers are positional, and their number must follow MAX_EXTRUDERS. If it were raised
// without new keys here, the extra entries would be zero-initialised, that is, name setting 0,
// "Chord Error", as a StrKey whose strDefault is null. If it were lowered below three, the arrays
// would not compile.
inline constexpr StrKey kExtruderMat[MAX_EXTRUDERS] = {kE1Mat, kE2Mat, kE3Mat};
// Indexed from 0 while the names count from 1, so kExtruderScale[1] is "E2 Scale". Its listed
// default is 1 for each extruder.
inline constexpr DoubleKey kExtruderScale[MAX_EXTRUDERS] = {kE1Scale, kE2Scale, kE3Scale};
// The X, Y and Z offsets are parallel arrays: one extruder's offset is read with the same n from
// all three, so n = 2 gives "E3 Offset X", "E3 Offset Y" and "E3 Offset Z".
inline constexpr DoubleKey kExtruderOffsetX[MAX_EXTRUDERS] = {kE1OffsetX, kE2OffsetX, kE3OffsetX};
inline constexpr DoubleKey kExtruderOffsetY[MAX_EXTRUDERS] = {kE1OffsetY, kE2OffsetY, kE3OffsetY};
// Keep the order equal to that of the X and Y arrays. All entries have the same type, so a swapped
// pair would compile and mix two extruders' offsets.
inline constexpr DoubleKey kExtruderOffsetZ[MAX_EXTRUDERS] = {kE1OffsetZ, kE2OffsetZ, kE3OffsetZ};
// A family array needs a listed key for every index. The list has "E1 Dia" and "E2 Dia" but no
// third, so a three-entry array of those would leave its last entry naming "Chord Error".
inline constexpr StrKey kExtruderSwitch[MAX_EXTRUDERS] = {kE1Switch, kE2Switch, kE3Switch};

// The corner and size of a build volume.
struct BuildVolumeKeys {
    // Holds keys, not values: code can pick a volume once and then read its six settings through
    // GetSetting in the same way for both. All six have one type and are filled by position, so
    // the order, origins first and then sizes, each X, Y, Z, is not checked by the compiler.
    DoubleKey originX, originY, originZ, sizeX, sizeY, sizeZ;
};
// One nozzle printing, and more than one (the "_2N" settings).
inline constexpr BuildVolumeKeys kBuildVolume{kOriginX, kOriginY, kOriginZ,
                                              kBuildSizeX, kBuildSizeY, kBuildSizeZ};
// These settings do not fall back on the ones above. With "Build Size X" at 200 and no "Build Size
// X_2N" in the tree, GetSetting on sizeX gives 200 for kBuildVolume but the listed 100 for this
// one.
inline constexpr BuildVolumeKeys kBuildVolume2N{kOriginX2N, kOriginY2N, kOriginZ2N,
                                                kBuildSizeX2N, kBuildSizeY2N, kBuildSizeZ2N};

// The script lines around the paths of one kind, each behind a switch.
struct PathScriptKeys {
    // The switch for start only, with a listed default of 0 in each of the four groups below. The
    // struct merely pairs the keys: reading start does not consult the switch, so the code using
    // the group has to read both.
    IntKey enableStart;
    // A text key between two integer ones, so a switch and a script exchanged in an initialiser
    // fail to compile.
    StrKey start;
    // Independent of enableStart: either script can be switched on without the other.
    IntKey enableEnd;
    // Completes the second pair. The two pairs have the same types, so a start pair given in place
    // of an end pair compiles; keep the start, then end order in each group.
    StrKey end;
};
// Only the scripts around paths are grouped this way. Those for the start and end of a print or a
// layer are read through their single keys, and the two cool fan scripts have no switch in the
// list.
inline constexpr PathScriptKeys kProfileScripts{kEnableProfileStartScript, kProfileStartScript,
                                                kEnableProfileEndScript, kProfileEndScript};
// Laid out as the profile group, so code written against PathScriptKeys can handle either by being
// given a different constant.
inline constexpr PathScriptKeys kInfillScripts{kEnableInfillStartScript, kInfillStartScript,
                                               kEnableInfillEndScript, kInfillEndScript};
inline constexpr PathScriptKeys kSupportScripts{kEnableSupportStartScript, kSupportStartScript,
                                                kEnableSupportEndScript, kSupportEndScript};
// A fourth group with its own switches and texts, not a fallback for the three above: a profile
// script absent from the tree gives its own listed default, never the text of this group.
inline constexpr PathScriptKeys kPathScripts{kEnablePathStartScript, kPathStartScript,
                                             kEnablePathEndScript, kPathEndScript};

// ---- reading and writing through keys

// The current value, or, when the item holds no value of that kind, the
// notice of paramaccess.h and the listed default (or the one given).
int GetSetting(const ParamTree& tree, IntKey key);
// The site default counts only for this call and only when the tree has no integer value. For
// kMatTemp, a tree holding 210 returns 210; with none, this form called with 270 returns 270,
// while the form without a default returns the listed 199. Two sites can therefore see different
// values for the same absent setting. A real passed as the default is cut to int first, 270.9 to
// 270.
int GetSetting(const ParamTree& tree, IntKey key, int siteDefault);
// Overloads are chosen by the key's type, not by the variable that receives the result. double n =
// GetSetting(tree, kTopLayers) still reads an integer and converts it afterwards.
double GetSetting(const ParamTree& tree, DoubleKey key);
// A whole-number default is converted before the call, so GetSetting(tree, kRaftWidth, 2) falls
// back on 2.0.
double GetSetting(const ParamTree& tree, DoubleKey key, double siteDefault);
// Returns a string of the caller's own, so a later write to the tree does not change a value
// already read.
std::string GetSetting(const ParamTree& tree, StrKey key);
// The default is only borrowed for the call, so a literal or a temporary will do; the result does
// not refer to it. It must not be given as a null pointer, which cannot be made into a
// std::string.
std::string GetSetting(const ParamTree& tree, StrKey key, const std::string& siteDefault);
// An integer setting read as a real (the item's value converted), with a
// real default.
double GetSettingAsDouble(const ParamTree& tree, IntKey key, double siteDefault);

// The item itself, or null (ParamTree::GetItem; the mutable form un-shares
// its section).
template <SettingKind K>
const ParamItem* FindSetting(const ParamTree& tree, SettingKey<K> key);
// Chosen whenever the tree expression is not const, even if the caller only wants to read. Such a
// lookup still un-shares the section, so readers should hold the tree by const reference or pass
// it through std::as_const. Test the result for null before using it: unlike GetSetting, no
// default stands in for an absent item. K is deduced from the key and need not be written out.
template <SettingKind K>
ParamItem* FindSetting(ParamTree& tree, SettingKey<K> key);

// The tree's by-name setters.
bool SetSetting(ParamTree& tree, IntKey key, int value);
// Whole numbers are converted on the way in, so 1 for kMatDensity is written as 1.0. The other
// direction loses digits: 4.7 given with an IntKey reaches the tree as 4. No range is checked
// here, and the listed default plays no part in a write.
bool SetSetting(ParamTree& tree, DoubleKey key, double value);
// Needs text: a real such as 50.0 does not convert to std::string, so SetSetting(tree,
// kFirstLayerSpeed, 50.0) fails to compile although the setting's listed default, "50", looks
// numeric. Pass "50" to change it. As with the other setters, a false result is neither reported
// nor retried here, so a caller that depends on the write has to test it.
bool SetSetting(ParamTree& tree, StrKey key, const std::string& value);
// The tree's real setter on a text setting: text and list items refuse it
// (false, item unchanged), though the item's section is un-shared as by any
// write.
bool SetSettingDouble(ParamTree& tree, StrKey key, double value);
