// Writes well-formed result files into a folder, as the seed corpus of
// fuzz_result_file: one of each kind, a processing run's order, and the
// smallest file.
#include <cstdio>
#include <string>

#include "platform/rxd/rxd_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  TRXDVector vector;
  vector.number = 1;
  vector.status = rxd::kSolved | rxd::kVectorFixed;
  vector.quality = 97;
  vector.delta[0] = -2022.77;
  TRXDResidual residual;
  residual.vector = 1;
  residual.days = 9218;
  residual.entries = {{0, 5, 0, 0.002f}, {rxd::kSecondKind, 5, 0, -0.003f}};
  TRXDFan fan;
  fan.number = 1;
  fan.status = rxd::kSolved;
  TRXDRay ray;
  ray.fan = 1;
  ray.status = rxd::kSolved | rxd::kRayFloat;
  ray.days = 9218;
  ray.milliseconds_of_day = 3359996;
  TRXDOccupation occupation;
  occupation.number = 1;
  occupation.solved_epochs = 115;

  bool ok = true;
  auto write = [&](const char* name, auto&& body) {
    CRXDWriter writer;
    ok = writer.Create(folder + "/" + name) && ok;
    body(writer);
    ok = writer.Commit() && ok;
  };
  write("header-only.rxd", [](CRXDWriter&) {});
  write("static.rxd", [&](CRXDWriter& w) {
    w.WriteMessage(1, "Troposphere: Saastamoinen");
    w.WriteResidual(residual);
    w.WriteVector(vector);
    w.WriteResidual(residual);
    vector.number = 2;
    vector.status = rxd::kNoEphemeris;
    w.WriteVector(vector);
  });
  write("kinematic.rxd", [&](CRXDWriter& w) {
    w.WriteFan(fan);
    w.WriteRay(ray);
    ray.milliseconds_of_day += 30000;
    ray.status = rxd::kSolved | rxd::kRayCode;
    w.WriteRay(ray);
  });
  write("occupations.rxd", [&](CRXDWriter& w) {
    w.WriteOccupation(occupation);
    w.WriteRecord(9, rxd::Bytes(12, 0x5A));
    w.WriteMessage(4, "no solution");
  });
  return ok ? 0 : 1;
}
