// The plant: a realistic assembly of about fifty instances for the sweeps, which run
// one export of it again and again with one thing failing each time.
#pragma once

#include <string>

#include "host/Assembly.h"

namespace zot::test {

using host::Assembly;
using host::Instance;

// A station of a line: three parts, one of each document type.
inline void AddStation(Instance& line, const std::string& name, double x) {
  Instance& station = line.Child(name, "Station").Placement(host::Translation(x, 0, 0));
  station.Child("Motor", "Motor")
      .Representation({{"ZOTPart", "motor.prt"}})
      .Component(3)
      .Position(4)
      .Placement(host::Rotation(0, 0, 1, 0.5));
  station.Child("Frame", "Frame").Representation({{"model", "frame.model"}});
  station.Child("Sensor", "Sensor").Representation({{"VXDB", "sensor.vxdb"}}).Component(-1);
}

inline void AddLine(Instance& root, const std::string& name, int stations, double y) {
  Instance& line = root.Child(name, "Line").Placement(host::Translation(0, y, 0));
  for (int i = 1; i <= stations; ++i)
    AddStation(line, i == 1 ? "Station" : "Station-" + std::to_string(i), 10.0 * i);
  Instance& robot = line.Child("Robot", "Robot")
                        .Representation({{"VXDBmodel", "robot.db"}})
                        .Placement(host::Rotation(1, 1, 0, 1.25));
  robot.Child("Gripper", "Gripper")
      .Representation({{"ZOTPart", "gripper.prt", /*hasDocId=*/false}})
      .Identifier("");
}

// About fifty instances: three lines of one reference whose stations, robots and
// parts are related across the lines, every document type, a hidden subtree, parts
// without persistent object or owning document, children that yield no node, and
// the first line active, so that its children's related instances are listed.
inline void BuildPlant(Assembly& assembly) {
  Instance& root = assembly.Root("Plant").Document("plant.CATProduct");
  root.Representation({{"model", "plant.layout"}, {"ZOTPart", "ignored.prt"}});
  AddLine(root, "Line1", 3, 0);
  AddLine(root, "Line2", 2, 100);
  AddLine(root, "Line3", 3, 200);
  Instance& spare = root.Child("Spare").Hidden();
  spare.Child("Motor", "Motor").Representation({{"ZOTPart", "motor.prt"}});
  Instance& cabinet = root.Child("Cabinet").NoPersistentObject().Document("cabinet.CATProduct");
  cabinet.Child("Panel").Representation({{"ZOTPart", "panel.prt"}});
  cabinet.Child("Wire");
  cabinet.Child("Bolt").Without(host::Interface::Product).Representation({{"ZOTPart", "b.prt"}});
  cabinet.Child("Label").Representation({{"ZOTDrawing", "label.drw"}, {"ZOTPart", "x.prt"}});
  root.Child("Tag").NoDocument().Representation({{"VXDB", ""}});
  assembly.SetActive({"Plant", "Line1"});
}

}  // namespace zot::test
