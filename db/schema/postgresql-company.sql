-- Company database on PostgreSQL: the transport price differences.
CREATE TABLE KXTRA (
    RA001 VARCHAR(20) NOT NULL PRIMARY KEY,
    RA002 TEXT,
    RA003 TEXT,
    RA004 NUMERIC,
    RA005 TEXT
);
