-- Company database of the embedded default: the transport price differences.
CREATE TABLE KXTRA (
    RA001 TEXT NOT NULL PRIMARY KEY,
    RA002 TEXT,
    RA003 TEXT,
    RA004 NUMERIC CHECK (RA004 IS NULL OR typeof(RA004) IN ('integer', 'real')),
    RA005 TEXT
);
