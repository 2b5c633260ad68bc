// The console transcript of the opening dialogue, shared by the in-process dialogue tests and
// the runs of the real program.
#pragma once

#include <string>

namespace gridharvest::testing {

/// The console transcript of the opening dialogue up to and including the anomaly questions, as
/// written when the answers come from a file (each prompt ended by the next line end).
inline std::string openingDialogueTranscript(bool withAnomalyPeriod) {
  std::string text =
      "\n Enter name of Coordinate (XY) file :> "
      "\n Are first two columns  \n"
      " [1] Longitude and Latitude  \n"
      " [2] Latitude  and Longitude  :> "
      "\n Enter name of Reconstruction file  :> "
      "\n Select Atlas  :> \n"
      " [1] NADAv2\n"
      " [2] MADA\n"
      " [3] OWDA\n"
      " [4] RUDA  :> "
      "\n Save every nth cell found (Enter 0 for all) :> "
      "\n Extract cells from.. \n"
      "  [1] within a Geographic Region, \n"
      "  [2] proximity to coordinates from an XY file :> "
      "\n Convert to anomalies (u/sd)?\n"
      "  [t]rue \n"
      "  [f]alse :> ";
  if (withAnomalyPeriod) {
    text +=
        "\n  Enter anomaly period start year :> "
        "  Enter anomaly period end year :> ";
  }
  return text;
}

}  // namespace gridharvest::testing
