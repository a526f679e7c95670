/* x */
//@ sourceURL=lib/x.js
//# sourceMappingURL = https://cdn/x/y.min.js.map  
