/*
 * Turns a text file of signature vectors into records, one per line, with the hex fields decoded
 * to raw bytes.
 */
#pragma once
// Reads tests/platform/ecdsa_p256_vectors.txt: the signature checks that the Linux build
// (OpenSSL) and the Windows build (CNG) must answer alike.

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace varenda::test {

struct TEcdsaVector {
  bool Valid = false;
  std::string PublicKey, Message, Signature, Name;
};

inline std::string BytesFromHex(const std::string& hex) {
  std::string out;
  // Fields are split at spaces and cannot be empty, so "-" stands for no bytes. Otherwise each
  // pair of digits makes one byte: "0a41" gives two.
  if (hex == "-")
    return out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline std::vector<TEcdsaVector> ReadEcdsaVectors(const std::string& path) {
  std::vector<TEcdsaVector> vectors;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream words(line);
    std::string valid, key, message, signature, name;
    words >> valid >> key >> message >> signature >> name;
    // Any first word other than "valid" marks a signature that must be refused.
    vectors.push_back({valid == "valid", BytesFromHex(key), BytesFromHex(message),
                       BytesFromHex(signature), name});
  }
  return vectors;
}

}  // namespace varenda::test
