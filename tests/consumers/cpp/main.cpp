// A C++ program that uses hushmask through hushmask.hpp, built by CMake with
// find_package or FetchContent.  Masks one text whole and cut at every
// point, with hush::Masker (libhushmask) and hush::Set (libhushset).
#include <cstdio>
#include <hushmask.hpp>
#include <string>

int main() {
  hush::Masker masker({"hunter2", "s3cr3t"});
  const std::string text = "password=hunter2 token=s3cr3t hunter";
  const std::string expected = "password=*** token=*** hunter";

  int failures = 0;
  if (masker.mask(text, 3) != expected) {
    std::fprintf(stderr, "whole text: got \"%s\"\n", masker.mask(text, 3).c_str());
    ++failures;
  }
  hush::Stream stream(masker, 3);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    std::string out = stream.mask(text.substr(0, cut));
    out += stream.mask(text.substr(cut));
    out += stream.finish();
    if (out != expected) {
      std::fprintf(stderr, "cut at %zu: got \"%s\"\n", cut, out.c_str());
      ++failures;
    }
  }
  // A password inside a broken copy of the URL it belongs to: only the set
  // masks it, as every occurrence counts.
  const hush::Set set({"postgres://app:Pa55w0rd@db.internal/app", "Pa55w0rd"});
  const std::string url = "postgres://app:Pa55w0rd@db.replica/app";
  const std::string url_masked = "postgres://app:***@db.replica/app";
  for (std::size_t cut = 0; cut <= url.size(); ++cut) {
    hush::SetStream set_stream(set);
    std::string out = set_stream.write(url.substr(0, cut));
    set_stream.write(url.substr(cut), out);
    set_stream.finish(out);
    if (out != url_masked || set.mask(url) != url_masked) {
      std::fprintf(stderr, "set, cut at %zu: got \"%s\"\n", cut, out.c_str());
      ++failures;
    }
  }
  if (failures == 0) {
    std::printf("c++ consumer: ok\n");
  }
  return failures == 0 ? 0 : 1;
}
