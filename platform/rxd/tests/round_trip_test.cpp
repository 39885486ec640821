#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/rxd/tests/rxd_test_support.h"

namespace rxd::testing {
namespace {

TRXDVector SampleVector(int32_t number) {
  TRXDVector v;
  v.number = number;
  v.status = kSolved | kVectorFixed;
  v.base[0] = 4027894.125, v.base[1] = 307045.5, v.base[2] = 4919474.75;
  v.quality = 95.5f;
  v.delta[0] = -2022.7701, v.delta[1] = 468.6283, v.delta[2] = -2610.2904;
  v.sigma[0] = 0.0011f, v.sigma[1] = 0.0007f, v.sigma[2] = 0.0013f;
  v.rho[0] = 0.25f, v.rho[1] = -0.5f, v.rho[2] = 0.75f;
  return v;
}

TRXDFan SampleFan() {
  TRXDFan f;
  f.number = 1;
  f.status = kSolved;
  f.base[0] = 1.5, f.base[1] = -2.25, f.base[2] = 3.125;
  return f;
}

TRXDRay SampleRay(int32_t ms) {
  TRXDRay r;
  r.fan = 1;
  r.status = kSolved | kRayFloat;
  r.milliseconds_of_day = ms;
  r.days = 9218;
  r.delta[0] = 10.001, r.delta[1] = -20.002, r.delta[2] = 30.003;
  r.sigma[0] = 0.01f, r.sigma[1] = 0.02f, r.sigma[2] = 0.03f;
  return r;
}

TRXDResidual SampleResidual() {
  TRXDResidual r;
  r.milliseconds_of_day = 3359996;
  r.days = 9218;
  r.vector = 1;
  r.entries = {{0, 5, 0, 0.0025f}, {kSecondKind, 5, 0, -0.0031f}, {0, 0x80 | 7, 0, 0.5f}};
  return r;
}

TRXDOccupation SampleOccupation() {
  TRXDOccupation o;
  o.number = 2;
  o.solved_epochs = 120;
  o.position[0] = 4029916.9, o.position[1] = 306577.1, o.position[2] = 4922085.2;
  o.sigma[0] = 1.5f, o.sigma[1] = 2.5f, o.sigma[2] = 3.5f;
  o.rho[0] = 0.1f, o.rho[1] = 0.2f, o.rho[2] = 0.3f;
  return o;
}

void ExpectSame(const TRXDVector& a, const TRXDVector& b) {
  EXPECT_EQ(a.number, b.number);
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.quality, b.quality);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(a.base[i], b.base[i]);
    EXPECT_EQ(a.delta[i], b.delta[i]);
    EXPECT_EQ(a.sigma[i], b.sigma[i]);
    EXPECT_EQ(a.rho[i], b.rho[i]);
  }
}

// The order the processing core writes: a vector's residuals before it,
// a fan before its rays, occupations last, messages anywhere.
TEST(ResultFile, EveryRecordComesBackAsWrittenInFileOrder) {
  TempFolder folder;
  const std::string target = folder / "res_static.rxd";
  CRXDWriter writer;
  ASSERT_TRUE(writer.Create(target)) << writer.error();
  TRXDResidual empty_residual;
  empty_residual.vector = 2;
  ASSERT_TRUE(writer.WriteMessage(1, "Troposphere: Saastamoinen, meteo values not used \xC2\xB0"));
  ASSERT_TRUE(writer.WriteResidual(SampleResidual()));
  ASSERT_TRUE(writer.WriteVector(SampleVector(1)));
  ASSERT_TRUE(writer.WriteResidual(empty_residual));
  ASSERT_TRUE(writer.WriteVector(SampleVector(2)));
  ASSERT_TRUE(writer.WriteFan(SampleFan()));
  ASSERT_TRUE(writer.WriteRay(SampleRay(3359996)));
  ASSERT_TRUE(writer.WriteRay(SampleRay(3390000)));
  ASSERT_TRUE(writer.WriteMessage(4, ""));
  ASSERT_TRUE(writer.WriteOccupation(SampleOccupation()));
  ASSERT_TRUE(writer.Commit()) << writer.error();
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"res_static.rxd"});

  RecordingFile file;
  RecordingCallback callback;
  ASSERT_TRUE(file.Open(&callback, target.c_str()));
  ASSERT_TRUE(file.Parse());
  EXPECT_EQ(callback.status(), TParserCallBack::kStatusOk);
  EXPECT_EQ(file.order, (std::vector<uint16_t>{kResidual, kVector, kResidual, kVector, kFan, kRay, kRay, kOccupation}));
  ASSERT_EQ(callback.messages.size(), 2u);
  EXPECT_EQ(callback.messages[0], std::make_pair(1u, std::string("Troposphere: Saastamoinen, meteo values not used \xC2\xB0")));
  EXPECT_EQ(callback.messages[1], std::make_pair(4u, std::string()));

  ExpectSame(file.vectors[0], SampleVector(1));
  ExpectSame(file.vectors[1], SampleVector(2));
  const TRXDResidual& residual = file.residuals[0];
  EXPECT_EQ(residual.milliseconds_of_day, 3359996);
  EXPECT_EQ(residual.days, 9218);
  EXPECT_EQ(residual.vector, 1);
  ASSERT_EQ(residual.entries.size(), 3u);
  EXPECT_EQ(std::memcmp(residual.entries.data(), SampleResidual().entries.data(), 3 * sizeof(TRXDResidualEntry)), 0);
  EXPECT_TRUE(file.residuals[1].entries.empty());
  EXPECT_EQ(file.fans[0].number, 1);
  EXPECT_EQ(file.fans[0].status, kSolved);
  EXPECT_EQ(file.fans[0].base[2], 3.125);
  ASSERT_EQ(file.rays.size(), 2u);
  EXPECT_EQ(file.rays[0].milliseconds_of_day, 3359996);
  EXPECT_EQ(file.rays[1].milliseconds_of_day, 3390000);
  EXPECT_EQ(file.rays[0].days, 9218);
  EXPECT_EQ(file.rays[0].status, kSolved | kRayFloat);
  EXPECT_EQ(file.rays[0].delta[1], -20.002);
  EXPECT_EQ(file.rays[0].sigma[2], 0.03f);
  const TRXDOccupation& occupation = file.occupations[0];
  EXPECT_EQ(occupation.number, 2);
  EXPECT_EQ(occupation.solved_epochs, 120u);
  EXPECT_EQ(occupation.position[0], 4029916.9);
  EXPECT_EQ(occupation.sigma[1], 2.5f);
  EXPECT_EQ(occupation.rho[2], 0.3f);
}

// Python's struct module reads the file by the published layout, with no
// code of ours in between.
TEST(ResultFile, ThePublishedLayoutReadsTheWritersFile) {
  TempFolder folder;
  const std::string target = folder / "result.rxd";
  CRXDWriter writer;
  ASSERT_TRUE(writer.Create(target));
  writer.WriteMessage(3, "ok");
  writer.WriteResidual(SampleResidual());
  writer.WriteVector(SampleVector(1));
  writer.WriteFan(SampleFan());
  writer.WriteRay(SampleRay(3359996));
  writer.WriteOccupation(SampleOccupation());
  ASSERT_TRUE(writer.Commit());
  const std::string script = folder / "read.py";
  {
    FILE* out = std::fopen(script.c_str(), "w");
    std::fputs(R"(import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, version, hsize, r1, r2 = struct.unpack_from('<4sHHII', data, 0)
assert (magic, version, hsize, r1, r2) == (b'KRXD', 1, 16, 0, 0)
at = 16
while at < len(data):
    kind, reserved, length = struct.unpack_from('<HHI', data, at)
    assert reserved == 0
    p = data[at + 8:at + 8 + length]
    if kind == 1:
        print('message', struct.unpack_from('<I', p, 0)[0], p[4:].decode())
    elif kind == 2:
        assert length == 84
        n, s = struct.unpack_from('<iI', p, 0)
        base = struct.unpack_from('<3d', p, 8)
        q, = struct.unpack_from('<f', p, 32)
        d = struct.unpack_from('<3d', p, 36)
        sig = struct.unpack_from('<6f', p, 60)
        print('vector', n, hex(s), '%.3f %.3f %.3f' % base, q, '%.4f %.4f %.4f' % d, '%.4f %.4f %.4f %.2f %.2f %.2f' % sig)
    elif kind == 3:
        assert length == 32
        print('fan', *struct.unpack_from('<iI3d', p, 0))
    elif kind == 4:
        assert length == 52
        n, s, ms, days = struct.unpack_from('<iIii', p, 0)
        print('ray', n, hex(s), ms, days, '%.3f %.3f %.3f' % struct.unpack_from('<3d', p, 16), '%.2f %.2f %.2f' % struct.unpack_from('<3f', p, 40))
    elif kind == 5:
        ms, days, vec, count = struct.unpack_from('<iiHH', p, 0)
        assert length == 12 + 8 * count
        entries = [struct.unpack_from('<HBBf', p, 12 + 8 * i) for i in range(count)]
        print('residual', ms, days, vec, ' '.join('%x/%d/%d/%.4f' % e for e in entries))
    elif kind == 6:
        assert length == 104 and p[8:56] == bytes(48)
        n, e = struct.unpack_from('<iI', p, 0)
        print('occupation', n, e, '%.1f %.1f %.1f' % struct.unpack_from('<3d', p, 56), '%.1f %.1f %.1f %.1f %.1f %.1f' % struct.unpack_from('<6f', p, 80))
    at += 8 + length
assert at == len(data)
)",
               out);
    std::fclose(out);
  }
  FILE* pipe = ::popen(("/usr/bin/python3 " + script + " " + target).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  EXPECT_EQ(::pclose(pipe), 0) << output;
  EXPECT_EQ(output,
            "message 3 ok\n"
            "residual 3359996 9218 1 0/5/0/0.0025 10/5/0/-0.0031 0/135/0/0.5000\n"
            "vector 1 0x80000008 4027894.125 307045.500 4919474.750 95.5 -2022.7701 468.6283 -2610.2904 "
            "0.0011 0.0007 0.0013 0.25 -0.50 0.75\n"
            "fan 1 2147483648 1.5 -2.25 3.125\n"
            "ray 1 0x80000002 3359996 9218 10.001 -20.002 30.003 0.01 0.02 0.03\n"
            "occupation 2 120 4029916.9 306577.1 4922085.2 1.5 2.5 3.5 0.1 0.2 0.3\n");
}

TEST(ResultFile, AMessageLongerThanARecordHoldsIsCutAtACharacter) {
  TempFolder folder;
  const std::string target = folder / "result.rxd";
  // 4095 ASCII bytes and a two-byte character straddling the limit.
  const std::string text = std::string(4095, 'a') + "\xC3\xA9" + "tail";
  CRXDWriter writer;
  ASSERT_TRUE(writer.Create(target));
  ASSERT_TRUE(writer.WriteMessage(4, text));
  ASSERT_TRUE(writer.WriteMessage(4, std::string(4096, 'b')));
  ASSERT_TRUE(writer.Commit());
  RecordingFile file;
  RecordingCallback callback;
  ASSERT_TRUE(file.Open(&callback, target.c_str()));
  ASSERT_TRUE(file.Parse());
  ASSERT_EQ(callback.messages.size(), 2u);
  EXPECT_EQ(callback.messages[0].second, std::string(4095, 'a'));
  EXPECT_EQ(callback.messages[1].second, std::string(4096, 'b'));
}

TEST(ResultFileWriter, PublishesNothingUntilCommittedAndNothingOnFailure) {
  TempFolder folder;
  const std::string target = folder / "result.rxd";
  {
    CRXDWriter writer;
    ASSERT_TRUE(writer.Create(target));
    ASSERT_TRUE(writer.WriteVector(SampleVector(1)));
    EXPECT_EQ(folder.Names().size(), 1u);  // the temporary file only
    EXPECT_EQ(::access(target.c_str(), F_OK), -1);
  }
  EXPECT_TRUE(folder.Names().empty());

  CRXDWriter writer;
  ASSERT_TRUE(writer.Create(target));
  TRXDResidual too_many;
  too_many.entries.resize(65536);
  EXPECT_FALSE(writer.WriteResidual(too_many));
  EXPECT_EQ(writer.error(), "a residual record holds at most 65535 entries, not 65536");
  EXPECT_FALSE(writer.WriteVector(SampleVector(1)));
  EXPECT_FALSE(writer.Commit());
  EXPECT_TRUE(folder.Names().empty());

  CRXDWriter nowhere;
  EXPECT_FALSE(nowhere.Create(folder / "missing/result.rxd"));
  EXPECT_NE(nowhere.error().find("cannot create a temporary file beside"), std::string::npos) << nowhere.error();
}

TEST(ResultFileWriter, ReplacesAnEarlierFileWhole) {
  TempFolder folder;
  const std::string target = folder / "result.rxd";
  WriteBytes(target, Bytes(5, 'x'));
  CRXDWriter writer;
  ASSERT_TRUE(writer.Create(target));
  ASSERT_TRUE(writer.WriteFan(SampleFan()));
  ASSERT_TRUE(writer.Commit());
  RecordingFile file;
  ASSERT_TRUE(file.Open(nullptr, target.c_str()));
  ASSERT_TRUE(file.Parse());
  EXPECT_EQ(file.fans.size(), 1u);
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"result.rxd"});
}

}  // namespace
}  // namespace rxd::testing
