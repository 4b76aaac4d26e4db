/** @type {import('tailwindcss').Config} */
// The page's palette. Components use these names (bg-mk-base, text-mk-subtext, ...), never
// colour literals, so a colour changes in one place.
export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  theme: {
    extend: {
      colors: {
        mk: {
          crust: "#11111b",
          mantle: "#181825",
          base: "#1e1e2e",
          surface0: "#313244",
          surface1: "#45475a",
          surface2: "#585b70",
          overlay: "#6c7086",
          subtext: "#a6adc8",
          text: "#cdd6f4",
          blue: "#89b4fa",
          green: "#a6e3a1",
          red: "#f38ba8",
          orange: "#fab387",
          yellow: "#f9e2af",
          mauve: "#cba6f7",
          teal: "#94e2d5",
          accent: "#3b82f6",
          azure: "#0096ff",
        },
      },
    },
  },
  plugins: [],
};
