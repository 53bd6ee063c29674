// The three tables a new user tries the program on: five inputs of a process (five.csv), a damped
// oscillation with gaps (osc.csv) and an enzyme's rate with dates, labels, outliers and missing
// cells (enzyme.csv). Each is made from a fixed seed, so every run reads the same cells.
#pragma once

#include "utility/random.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

namespace walk_data {

inline std::string cell(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

// 200 rows: temp (290 to 310), press, flow, conc, speed and
// yield = 0.02·temp·conc + 1.5·ln(press) − 0.3·flow² + N(0, 0.02).
inline std::string five_csv() {
  hv::Random_state g(20261225);
  std::string text = "temp,press,flow,conc,speed,yield\n";
  for (int i = 0; i < 200; ++i) {
    const double temp = 290 + 20 * hv::random_uniform01(g);
    const double press = 1 + 9 * hv::random_uniform01(g);
    const double flow = 3 * hv::random_uniform01(g);
    const double conc = 0.5 + 1.5 * hv::random_uniform01(g);
    const double speed = 100 * hv::random_uniform01(g);
    const double yield = 0.02 * temp * conc + 1.5 * std::log(press) - 0.3 * flow * flow + 0.02 * hv::random_normal(g);
    text += cell(temp) + "," + cell(press) + "," + cell(flow) + "," + cell(conc) + "," + cell(speed) + "," +
            cell(yield) + "\n";
  }
  return text;
}

// 300 rows: time 0 to 15 in steps of 0.05, a text column, and
// amplitude = 2.5·exp(−0.3·time)·cos(4·time + 0.4) + N(0, 0.02); 8 amplitude cells are empty and
// 6 time cells read NA.
inline std::string osc_csv() {
  hv::Random_state g(4242);
  std::string text = "time,site,amplitude\n";
  for (int i = 0; i < 300; ++i) {
    const double time = 0.05 * i;
    const double amplitude = 2.5 * std::exp(-0.3 * time) * std::cos(4 * time + 0.4) + 0.02 * hv::random_normal(g);
    const bool no_amplitude = i % 37 == 5;   // rows 5, 42, ..., 264: 8 of them
    const bool no_time = i % 50 == 17;       // rows 17, 67, ..., 267: 6 of them
    text += (no_time ? std::string("NA") : cell(time)) + "," + (i % 2 ? "north" : "south") + "," +
            (no_amplitude ? std::string() : cell(amplitude)) + "\n";
  }
  return text;
}

// 240 rows: a date, a text column batch, S, I, T (292 to 318 K), pH (6.5 to 8) and
// rate = Vmax·exp(−Ea/(R·T))·S/(Km·(1 + I/Ki) + S) with 2 % noise; six rows' rate multiplied or
// divided by 3, and 11 cells missing.
inline std::string enzyme_csv() {
  hv::Random_state g(777);
  const double Vmax = 4.0e9, Ea = 50000, R = 8.314, Km = 2.5, Ki = 1.5;
  std::string text = "date,batch,S,I,T,pH,rate\n";
  int missing = 0;
  for (int i = 0; i < 240; ++i) {
    const double S = 0.1 + 10 * hv::random_uniform01(g);
    const double I = 3 * hv::random_uniform01(g);
    const double T = 292 + 26 * hv::random_uniform01(g);
    const double pH = 6.5 + 1.5 * hv::random_uniform01(g);
    double rate = Vmax * std::exp(-Ea / (R * T)) * S / (Km * (1 + I / Ki) + S);
    rate *= 1 + 0.02 * hv::random_normal(g);
    if (i % 40 == 13) rate *= (i / 40) % 2 ? 3.0 : 1.0 / 3.0;  // six outliers
    char date[16];
    std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + i / 28, 1 + i % 28);
    std::string cells[5] = {cell(S), cell(I), cell(T), cell(pH), cell(rate)};
    if (i % 22 == 7 && missing < 11) {  // rows 7, 29, ..., 227: 11 cells, each in another column
      cells[missing % 5].clear();
      ++missing;
    }
    text += std::string(date) + "," + (i % 3 ? "B" : "A") + std::to_string(1 + i % 4);
    for (const std::string& c : cells) text += "," + c;
    text += "\n";
  }
  return text;
}

// Writes `text` to `path`; returns whether it was written whole.
inline bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace walk_data
